#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/cases.hpp"

#include "pairs/pendingsort.hpp"
#include "pairs/sortpairs.hpp"

namespace logutil {
namespace {

// A key of a few digits, every third one stretched past the fifteen bytes a slot holds with the
// same first eight bytes, so that short and long keys with equal beginnings meet.
std::string key(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08d", static_cast<int>(value));
    return value % 3 == 0 ? std::string(text) + "-stretched-past-the-slot" : std::string(text);
}

struct ShapeCase : testing::NamedCase {
    std::int32_t size;
    std::function<std::int32_t(std::int32_t i, std::int32_t n, std::mt19937& random)> key;
};

// The pairs of a shape, by alias or by address, with the other text naming the pair's first
// place, so that the order of equal keys shows.
PairList pairsof(const ShapeCase& c, bool byaddress) {
    std::mt19937 random(17);
    PairList pairs;
    for (std::int32_t i = 0; i < c.size; ++i) {
        (byaddress ? pairs.addresses : pairs.aliases).push_back(key(c.key(i, c.size, random)));
        (byaddress ? pairs.aliases : pairs.addresses).push_back(std::to_string(i));
    }
    pairs.count = c.size;
    return pairs;
}

PairList sortedwhole(PairList pairs, bool byaddress) {
    if (byaddress) {
        sortpairs(pairs.addresses, 0, pairs.count - 1, pairs.aliases);
    } else {
        sortpairs(pairs.aliases, 0, pairs.count - 1, pairs.addresses);
    }
    return pairs;
}

void expectrows(const PendingSort& sort, const PairList& whole, std::int32_t from,
                std::int32_t to, const char* when) {
    for (std::int32_t row = std::max(from, 0); row <= std::min(to, whole.count - 1); ++row) {
        const auto at = static_cast<std::size_t>(row);
        ASSERT_EQ(sort.pairs().aliases[at], whole.aliases[at]) << when << ", row " << row;
        ASSERT_EQ(sort.pairs().addresses[at], whole.addresses[at]) << when << ", row " << row;
    }
}

class PendingSortShapes : public ::testing::TestWithParam<ShapeCase> {};

// Search results are shown in the order the whole quicksort leaves them, equal keys included:
// rows asked for one by one, in windows of a screen, from the top, from the end and in random
// orders, between pieces of the rest sorted later, are each where the whole sort leaves them as
// soon as they are asked for, and every row is once the rest is done, either way or at once.
TEST_P(PendingSortShapes, LeavesEveryRowAsTheWholeSortDoes) {
    const ShapeCase& c = GetParam();
    for (const bool byaddress : {false, true}) {
        const PairList unsorted = pairsof(c, byaddress);
        const PairList whole = sortedwhole(unsorted, byaddress);
        const std::int32_t n = c.size;
        std::mt19937 random(23);
        // Rows asked for: windows of a screen at the top and at the end, then rows and windows
        // at random places, with pieces of the rest sorted between them on one of two ways.
        for (const bool steps : {false, true}) {
            PendingSort sort(unsorted, byaddress);
            ASSERT_EQ(sort.count(), n);
            std::vector<std::pair<std::int32_t, std::int32_t>> asked{{0, 29}, {n - 30, n - 1}};
            for (int k = 0; k < 40; ++k) {
                const auto from = static_cast<std::int32_t>(random() % static_cast<unsigned>(n));
                asked.emplace_back(from, from + static_cast<std::int32_t>(random() % 3 == 0
                                                                              ? random() % 40
                                                                              : 0));
            }
            for (std::size_t k = 0; k < asked.size(); ++k) {
                sort.settle(asked[k].first, asked[k].second);
                ASSERT_NO_FATAL_FAILURE(
                    expectrows(sort, whole, asked[k].first, asked[k].second, "asked"));
                if (steps && k % 8 == 7) {
                    sort.step();
                }
            }
            // Every row asked for before stays where it was put.
            for (const auto& [from, to] : asked) {
                ASSERT_NO_FATAL_FAILURE(expectrows(sort, whole, from, to, "asked before"));
            }
            if (steps) {
                while (!sort.step()) {
                }
            } else {
                sort.finish();
            }
            ASSERT_TRUE(sort.done());
            EXPECT_EQ(sort.pairs().aliases, whole.aliases) << (steps ? "steps" : "finish");
            EXPECT_EQ(sort.pairs().addresses, whole.addresses) << (steps ? "steps" : "finish");
        }
        // All at once, with no row asked for first.
        PendingSort atonce(unsorted, byaddress);
        atonce.finish();
        EXPECT_EQ(atonce.pairs().aliases, whole.aliases) << "at once";
        EXPECT_EQ(atonce.pairs().addresses, whole.addresses) << "at once";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, PendingSortShapes,
    ::testing::Values(
        ShapeCase{{"Random"},
                  70000,
                  [](auto, auto n, auto& random) { return static_cast<std::int32_t>(random() % n); }},
        ShapeCase{{"InOrder"}, 70000, [](auto i, auto, auto&) { return i; }},
        ShapeCase{{"Reversed"}, 70000, [](auto i, auto n, auto&) { return n - i; }},
        ShapeCase{{"TwoSortedHalves"}, 8000, [](auto i, auto n, auto&) { return i % (n / 2); }},
        ShapeCase{{"ManyEqualKeys"},
                  70000,
                  [](auto, auto, auto& random) { return static_cast<std::int32_t>(random() % 7); }},
        ShapeCase{{"AllKeysEqual"}, 5000, [](auto, auto, auto&) { return 3; }},
        ShapeCase{{"InOrderWithRepeats"}, 20000, [](auto i, auto, auto&) { return i / 4; }},
        ShapeCase{{"Few"}, 3, [](auto i, auto, auto&) { return 2 - i; }}),
    testing::casename);

TEST(PendingSort, NoPairsOrOneIsDoneAtOnce) {
    PendingSort none;
    EXPECT_TRUE(none.done());
    EXPECT_EQ(none.count(), 0);
    none.settle(0, 10);
    none.finish();
    EXPECT_TRUE(none.step());

    PairList one;
    one.aliases.push_back("Bob");
    one.addresses.push_back("10.1.2.3");
    one.count = 1;
    const PendingSort alone(one, false);
    EXPECT_TRUE(alone.done());
    EXPECT_EQ(alone.pairs().aliases[0], "Bob");
}

// Only the pairs are sorted: slots after them, such as a spare empty one, are left alone.
TEST(PendingSort, LeavesSlotsAfterThePairsAlone) {
    PairList pairs;
    for (const char* alias : {"b", "a", "c", "a", "spare"}) {
        pairs.aliases.push_back(alias);
        pairs.addresses.push_back(std::string(alias) + "-address");
    }
    pairs.count = 4;
    PendingSort sort(pairs, false);
    sort.settle(0, 0);
    sort.finish();
    EXPECT_EQ(sort.pairs().aliases, (StringSequence{"a", "a", "b", "c", "spare"}));
    EXPECT_EQ(sort.pairs().addresses[4], "spare-address");
}

}  // namespace
}  // namespace logutil
