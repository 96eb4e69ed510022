#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakes.hpp"
#include "support/pairs.hpp"
#include "support/workspace.hpp"

namespace logutil {
namespace {

// The pairs come from the caller, as the boxes show them; the command writes both boxes and the
// status line, in that order, and nothing else.
TEST(ShowLinkedPairs, WritesBothBoxesThenTheCountAndNoField) {
    testing::Harness h;
    testing::setlistpairs(h.workspace, {{"zed", "10.0.0.1"}});
    h.controls.writes.clear();
    const PairList shown = testing::listof({{"cy", "10.0.0.2"},
                                            {"\xC1rmor", "10.0.0.1:27901"},
                                            {"bo", "10.0.0.1"},
                                            {"bo", "10.0.0.3"}});
    h.workspace.showlinkedpairs(shown, "\xC1rmor");
    EXPECT_EQ(h.controls.writes,
              (std::vector<std::string>{"aliaswindow=\xC1rmor\r\nbo\r\nbo\r\n",
                                        "ipwindow=10.0.0.1:27901\r\n10.0.0.1\r\n10.0.0.3\r\n",
                                        "indicator=Pairs linked to \xC1rmor: 3"}));
    EXPECT_TRUE(h.dialogs.messages.empty());
    EXPECT_EQ(testing::listpairs(h.workspace), (testing::Pairs{{"zed", "10.0.0.1"}}));
    EXPECT_EQ(testing::state(h.workspace).loggedcount, 0);
}

}  // namespace
}  // namespace logutil
