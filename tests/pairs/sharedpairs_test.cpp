#include "pairs/sharedpairs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "runtime/parallel.hpp"
#include "support/pairs.hpp"

namespace logutil {
namespace {

using testing::Pairs;
using testing::pairsof;

// Pairs that fill a slot of the table exactly, pass it by a byte, share long beginnings or end
// in zero bytes, in every mixture.
Pairs mixedpairs(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::string parts[] = {"",         "a",    "A",
                                 "abcdefgh", "abcdefghijklmnop", std::string(15, 'q'),
                                 std::string(16, 'q'), std::string("\0", 1), "\xe9",
                                 "\xff",     "10.0.0.1", "9.1"};
    const auto text = [&] {
        std::string t;
        for (std::uint32_t n = random() % 4; n > 0; --n) {
            t += parts[random() % std::size(parts)];
        }
        return t;
    };
    Pairs pairs;
    for (std::size_t i = 0; i < count; ++i) {
        std::string alias = text();
        pairs.emplace_back(std::move(alias), text());
    }
    return pairs;
}

// Several threads add the same pairs, each in an order of its own and each pair more than once,
// from a line buffer that the next pair overwrites, while the table grows under them many
// times: each pair is handed over once, in text order, the same at any number of threads.
TEST(SharedPairs, GiveEachPairOnceInTextOrderWhateverTheThreads) {
    for (const std::size_t count : {0u, 1u, 30u, 3000u, 40000u}) {
        const Pairs all = mixedpairs(count, static_cast<std::uint32_t>(count) + 5);
        const std::set<std::pair<std::string, std::string>> expected(all.begin(), all.end());
        for (const unsigned threads : {1u, 3u, 6u}) {
            SharedPairs pairs(threads);
            runparallel(threads, threads, [&](std::size_t t) {
                std::vector<std::size_t> order(all.size());
                for (std::size_t i = 0; i < order.size(); ++i) {
                    order[i] = i;
                }
                std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
                // Each thread adds the even pairs twice, and its share of the odd ones.
                SharedPairs::Reader reader(pairs, t);
                std::string line;
                for (const std::size_t i : order) {
                    const auto& [alias, address] = all[i];
                    for (int times = i % 2 == 0 ? 2 : (i / 2 % threads == t ? 1 : 0); times > 0;
                         --times) {
                        line = alias + '\n' + address;
                        const std::string_view view(line);
                        reader.add(view.substr(0, alias.size()), view.substr(alias.size() + 1));
                        line.assign(line.size(), '#');
                    }
                }
                reader.finish();
            });
            EXPECT_EQ(pairs.count(), static_cast<std::int32_t>(expected.size()));
            const PairList sorted = pairs.takesorted(threads);
            EXPECT_EQ(slotcount(sorted.aliases), sorted.count) << "a slot for each pair";
            EXPECT_EQ(slotcount(sorted.addresses), sorted.count);
            EXPECT_EQ(pairsof(sorted), Pairs(expected.begin(), expected.end()))
                << count << " pairs, " << threads << " threads";
            EXPECT_EQ(pairs.count(), 0) << "nothing is left behind";
        }
    }
}

TEST(SharedPairs, KeepTheEmptyPairLikeAnyOther) {
    SharedPairs pairs(1);
    {
        SharedPairs::Reader reader(pairs, 0);
        reader.add("", "");
        reader.add("b", "");
        reader.add("", "");
        reader.add("", "1");
        reader.finish();
    }
    EXPECT_EQ(pairsof(pairs.takesorted(4)), (Pairs{{"", ""}, {"", "1"}, {"b", ""}}));
}

}  // namespace
}  // namespace logutil
