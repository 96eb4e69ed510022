#include "pairs/mergedistinct.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "pairs/distinctpairs.hpp"
#include "support/pairs.hpp"

namespace logutil {
namespace {

using testing::Pairs;
using testing::pairsof;

// Lists that share many of their pairs, as the ranges of one log do, of short and long texts, in
// every number and size: the union of them all, each pair once, in text order, whatever the
// number of jobs, with the merge cut into as many pieces as there are jobs (pieces of a few pairs
// are let through here) and with pieces of the size the program uses.
TEST(MergedDistinct, GivesThePairsOfAllTheListsOnceInOrder) {
    std::mt19937 random(29);
    const std::string parts[] = {"",
                                 "a",
                                 "B",
                                 "\xe9",
                                 std::string(9, 'q'),
                                 "10",
                                 ".0.0.1",
                                 std::string("\0x", 2),
                                 "Zz",
                                 std::string(20, 'w')};
    const auto text = [&] {
        std::string t;
        for (std::uint32_t n = random() % 4; n > 0; --n) {
            t += parts[random() % std::size(parts)];
        }
        return t;
    };
    struct Round {
        std::size_t lists;
        std::size_t pairs;
    };
    for (const Round round :
         {Round{0, 0}, Round{1, 50}, Round{3, 0}, Round{2, 10}, Round{5, 3000}, Round{8, 200000}}) {
        std::vector<DistinctPairs> sets(round.lists);
        std::set<std::pair<std::string, std::string>> expected;
        for (std::size_t i = 0; i < round.pairs; ++i) {
            std::string alias = text();
            std::string address = text();
            for (std::uint32_t times = 1 + random() % 3; times > 0; --times) {
                sets[random() % sets.size()].add(alias, address);
            }
            expected.emplace(std::move(alias), std::move(address));
        }
        std::vector<PairList> lists;
        for (DistinctPairs& set : sets) {
            lists.push_back(set.takesorted());
        }
        for (const std::size_t piecepairs : {std::size_t{2}, mergepiecepairs}) {
            for (unsigned jobs = 1; jobs <= 8; ++jobs) {
                const PairList merged = mergeddistinct(lists, jobs, piecepairs);
                EXPECT_EQ(slotcount(merged.aliases), merged.count) << "a slot for each pair";
                EXPECT_EQ(pairsof(merged), Pairs(expected.begin(), expected.end()))
                    << round.lists << " lists of " << round.pairs << " pairs, " << jobs
                    << " jobs, pieces of " << piecepairs << " pairs or more";
            }
        }
    }
}

}  // namespace
}  // namespace logutil
