#include <gtest/gtest.h>

#include "support/cases.hpp"

#include "workspace/workspace.hpp"

namespace logutil {
namespace {

struct SortCase : testing::NamedCase {
    StringSequence keys;
    StringSequence companions;
    StringSequence sortedkeys;
    StringSequence sortedcompanions;
};

class SortPairs : public ::testing::TestWithParam<SortCase> {};

// Equal keys come out in the order the middle-pivot partitioning leaves them; users see that
// order in search results, so these cases pin it exactly.
TEST_P(SortPairs, OrdersKeysAndMovesCompanionsInStep) {
    SortCase c = GetParam();
    Workspace::sortpairs(c.keys, 0, static_cast<std::int32_t>(c.keys.size()) - 1, c.companions);
    EXPECT_EQ(c.keys, c.sortedkeys);
    EXPECT_EQ(c.companions, c.sortedcompanions);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortPairs,
    ::testing::Values(
        SortCase{"EqualKeysReversed",
                 {"b", "a", "c", "a"},
                 {"2", "1", "3", "0"},
                 {"a", "a", "b", "c"},
                 {"0", "1", "2", "3"}},
        SortCase{"TwoEqualKeysExchanged", {"x", "x"}, {"1", "2"}, {"x", "x"}, {"2", "1"}},
        SortCase{
            "ThreeEqualKeys", {"a", "a", "a"}, {"1", "2", "3"}, {"a", "a", "a"}, {"3", "2", "1"}},
        SortCase{"Reversed",
                 {"d", "c", "b", "a"},
                 {"1", "2", "3", "4"},
                 {"a", "b", "c", "d"},
                 {"4", "3", "2", "1"}},
        SortCase{"UpperCaseFirst",
                 {"b", "B", "a", "A"},
                 {"1", "2", "3", "4"},
                 {"A", "B", "a", "b"},
                 {"4", "2", "3", "1"}},
        SortCase{"EmptyTextsFirst",
                 {"", "b", "", "a"},
                 {"1", "2", "3", "4"},
                 {"", "", "a", "b"},
                 {"3", "1", "4", "2"}},
        SortCase{"AddressesAsTexts",
                 {"9.1.1.1", "10.1.1.1"},
                 {"a", "b"},
                 {"10.1.1.1", "9.1.1.1"},
                 {"b", "a"}},
        SortCase{"OneSlot", {"z"}, {"1"}, {"z"}, {"1"}}),
    testing::casename);

TEST(SortPairs, EmptyRangeTouchesNothingEvenWithoutSlots) {
    StringSequence none;
    StringSequence also;
    Workspace::sortpairs(none, 0, -1, also);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(also.empty());
}

TEST(SortPairs, LeavesSlotsOutsideTheRangeAlone) {
    StringSequence keys{"z", "d", "c", "b", "a", "y"};
    StringSequence companions{"0", "1", "2", "3", "4", "5"};
    Workspace::sortpairs(keys, 1, 4, companions);
    EXPECT_EQ(keys, (StringSequence{"z", "a", "b", "c", "d", "y"}));
    EXPECT_EQ(companions, (StringSequence{"0", "4", "3", "2", "1", "5"}));
}

}  // namespace
}  // namespace logutil
