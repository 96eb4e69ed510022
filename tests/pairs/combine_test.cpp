#include "pairs/combine.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/pairs.hpp"

namespace logutil {
namespace {

using testing::listof;
using testing::Pairs;
using testing::pairsof;

TEST(Combined, HoldsEachDistinctPairOfBothListsOnceInOrderWhateverTheirOrder) {
    const std::string longalias(40, 'k');
    const Pairs expected{{"ann", "1.1.1.1"},
                         {"bob", "2.2.2.2"},
                         {"cat", "3.3.3.3"},
                         {longalias, "10.1"},
                         {longalias, "9.1"}};
    const PairList inorder = listof({{"ann", "1.1.1.1"}, {"bob", "2.2.2.2"}, {longalias, "9.1"}});
    const PairList unordered =
        listof({{longalias, "10.1"}, {"cat", "3.3.3.3"}, {"bob", "2.2.2.2"}, {"cat", "3.3.3.3"}});
    EXPECT_EQ(pairsof(combined(inorder, unordered)), expected);
    EXPECT_EQ(pairsof(combined(unordered, inorder)), expected);
    const PairList both = combined(inorder, unordered);
    EXPECT_TRUE(both.aliases[3].data() == inorder.aliases[2].data() ||
                both.aliases[3].data() == unordered.aliases[0].data())
        << "a long text is shared, not copied";
}

TEST(Combined, ReadsOnlyThePairsAndDropsALoneEmptyPair) {
    PairList spare = listof({{"", ""}});
    spare.aliases.push_back("not a pair");
    spare.addresses.push_back("not a pair");
    EXPECT_EQ(pairsof(combined(spare, spare)), Pairs{});
    EXPECT_EQ(pairsof(combined(spare, listof({{"a", "1"}}))), (Pairs{{"", ""}, {"a", "1"}}));
    EXPECT_EQ(pairsof(combined(PairList(), PairList())), Pairs{});
}

}  // namespace
}  // namespace logutil
