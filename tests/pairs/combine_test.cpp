#include "pairs/combine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

TEST(Combined, ListsInOrderGiveTheSamePairsAsAnyOtherLists) {
    struct Case {
        Pairs first;
        Pairs second;
    };
    const std::string longalias(20, 'm');
    const Case cases[] = {
        // Each in order and each pair once, sharing some.
        {{{"a", "1"}, {"c", "3"}, {longalias, "7"}}, {{"a", "1"}, {"b", "2"}, {longalias, "7"}}},
        // In order, but a pair twice in one of them.
        {{{"a", "1"}, {"a", "1"}, {"c", "3"}}, {{"b", "2"}, {"c", "3"}}},
        {{{"a", "1"}}, {{"b", "2"}, {"c", "3"}, {"c", "3"}}},
        // In order up to the last pair of one of them.
        {{{"a", "1"}, {"d", "4"}, {"b", "2"}}, {{"c", "3"}}},
        {{{"c", "3"}}, {{"a", "1"}, {"b", "2"}, {"e", "5"}, {"d", "4"}}},
        // One list empty, or all of one in the other.
        {{}, {{"a", "1"}, {"b", "2"}}},
        {{{"", ""}, {"a", "1"}}, {{"", ""}, {"a", "1"}, {"b", "2"}}},
    };
    for (const Case& c : cases) {
        Pairs expected = c.first;
        expected.insert(expected.end(), c.second.begin(), c.second.end());
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(pairsof(combined(listof(c.first), listof(c.second))), expected);
        EXPECT_EQ(pairsof(combined(listof(c.second), listof(c.first))), expected);
    }
}

TEST(Combined, ReadsOnlyThePairsAndDropsALoneEmptyPair) {
    PairList spare = listof({{"", ""}});
    spare.aliases.push_back("not a pair");
    spare.addresses.push_back("not a pair");
    EXPECT_EQ(pairsof(combined(spare, spare)), Pairs{});
    EXPECT_EQ(pairsof(combined(spare, listof({{"a", "1"}}))), (Pairs{{"", ""}, {"a", "1"}}));
    EXPECT_EQ(pairsof(combined(PairList(), PairList())), Pairs{});
}

// Big lists out of order, with repeats, aliases that share their first bytes and long texts, so
// that every way the keys are sorted meets them: the pairs of sorting both lists as one, whichever
// of them is in order.
TEST(Combined, OfBigListsOutOfOrderAreThePairsOfOneSortOfThemAll) {
    std::mt19937 random(5);
    const std::string parts[] = {"",   "a",     "ab", "Q",      std::string(7, 'x'),
                                 "\xe9", "\xff", "1.", "2.10.", std::string(18, 'l'),
                                 std::string("\0", 1)};
    const auto text = [&] {
        std::string t;
        for (std::uint32_t n = random() % 5; n > 0; --n) {
            t += parts[random() % std::size(parts)];
        }
        return t;
    };
    for (const std::size_t count : {50u, 5000u, 60000u}) {
        Pairs first;
        Pairs second;
        for (std::size_t i = 0; i < count; ++i) {
            Pairs& to = random() % 3 == 0 ? first : second;
            // Half of them in one pile, bigger than the cache.
            to.emplace_back((random() % 2 == 0 ? "zz" : "") + text(), text());
            if (random() % 4 == 0) {
                to.push_back(to[random() % to.size()]);
            }
        }
        Pairs expected = first;
        expected.insert(expected.end(), second.begin(), second.end());
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(pairsof(combined(listof(first), listof(second))), expected) << count;
        Pairs firstinorder = first;
        std::sort(firstinorder.begin(), firstinorder.end());
        firstinorder.erase(std::unique(firstinorder.begin(), firstinorder.end()), firstinorder.end());
        EXPECT_EQ(pairsof(combined(listof(firstinorder), listof(second))), expected) << count;
        EXPECT_EQ(pairsof(combined(listof(second), listof(firstinorder))), expected) << count;
        std::sort(second.begin(), second.end());
        second.erase(std::unique(second.begin(), second.end()), second.end());
        EXPECT_EQ(pairsof(mergedinto(listof(firstinorder), listof(second))), expected) << count;
        EXPECT_EQ(pairsof(combined({}, listof(second))), second) << count;
    }
}

// Merged into a list in order with each pair once, the pairs are those of combining the two; a
// list out of order, or with a pair twice, is combined as it would be.
TEST(MergedInto, GivesThePairsOfCombining) {
    const std::string longalias(25, 'p');
    const struct {
        Pairs pairs;
        Pairs list;
    } cases[] = {
        {{}, {}},
        {{{"", ""}}, {}},
        {{}, {{"", ""}}},
        {{{"a", "1"}, {"c", "3"}}, {{"b", "2"}, {"c", "3"}, {longalias, "9"}}},
        {{{longalias, "10"}}, {{"a", "1"}, {longalias, "9"}}},
        {{{"b", "2"}, {"a", "1"}}, {{"a", "1"}}},
        {{{"a", "1"}}, {{"b", "2"}, {"a", "1"}}},
        {{{"a", "1"}}, {{"b", "2"}, {"b", "2"}}},
    };
    for (const auto& c : cases) {
        PairList list = listof(c.list);
        list.aliases.push_back("past the pairs");
        list.addresses.push_back("past the pairs");
        const PairList expected = combined(listof(c.pairs), listof(c.list));
        const PairList merged = mergedinto(listof(c.pairs), std::move(list));
        EXPECT_EQ(pairsof(merged), pairsof(expected));
        EXPECT_EQ(slotcount(merged.aliases), merged.count) << "a slot for each pair, and no more";
    }
}

}  // namespace
}  // namespace logutil
