#include "pairs/distinctpairs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "support/pairs.hpp"

namespace logutil {
namespace {

using testing::Pairs;

Pairs taken(DistinctPairs& pairs) {
    const PairList sorted = pairs.takesorted();
    EXPECT_EQ(slotcount(sorted.aliases), sorted.count) << "a slot for each pair, and no more";
    EXPECT_EQ(slotcount(sorted.addresses), sorted.count);
    Pairs result;
    for (std::int32_t i = 0; i < sorted.count; ++i) {
        result.emplace_back(sorted.aliases[i], sorted.addresses[i]);
    }
    return result;
}

// Pairs that fill a slot of the table exactly, pass it by a byte, share long beginnings or end in
// zero bytes, in every mixture, and enough of them for the table to grow several times; and the
// same with the table sized for a big log halfway through, while pairs wait to be looked up.
TEST(DistinctPairs, GivesEachPairOnceInTextOrder) {
    std::mt19937 random(17);
    const std::string parts[] = {"",
                                 "a",
                                 "A",
                                 "abcdefgh",
                                 "abcdefghijklmnop",
                                 std::string(15, 'q'),
                                 std::string(16, 'q'),
                                 std::string("\0", 1),
                                 "\xe9",
                                 "\xff",
                                 "10.0.0.1",
                                 "9.1"};
    const auto text = [&] {
        std::string t;
        for (std::uint32_t n = random() % 4; n > 0; --n) {
            t += parts[random() % std::size(parts)];
        }
        return t;
    };
    for (const std::uint64_t logbytes : {std::uint64_t{0}, std::uint64_t{1} << 30}) {
        for (const std::size_t count : {0u, 1u, 30u, 3000u, 40000u}) {
            DistinctPairs pairs;
            std::set<std::pair<std::string, std::string>> expected;
            for (std::size_t i = 0; i < count; ++i) {
                if (i == count / 2) {
                    pairs.expectlog(logbytes);
                }
                // Repeats, as a log has them: many pairs are added more than once.
                std::string alias = text();
                std::string address = text();
                for (std::uint32_t times = 1 + random() % 3; times > 0; --times) {
                    pairs.add(alias, address);
                }
                expected.emplace(std::move(alias), std::move(address));
            }
            EXPECT_EQ(pairs.count(), static_cast<std::int32_t>(expected.size()));
            EXPECT_EQ(taken(pairs), Pairs(expected.begin(), expected.end()))
                << count << " pairs, sized for a log of " << logbytes << " bytes";
            EXPECT_EQ(pairs.count(), 0) << "nothing is left behind";
        }
    }
}

TEST(DistinctPairs, KeepsTheEmptyPairLikeAnyOther) {
    DistinctPairs pairs;
    pairs.add("", "");
    pairs.add("b", "");
    pairs.add("", "");
    pairs.add("", "1");
    EXPECT_EQ(taken(pairs), (Pairs{{"", ""}, {"", "1"}, {"b", ""}}));
}

}  // namespace
}  // namespace logutil
