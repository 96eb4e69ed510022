#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/reference.hpp"

#include "pairs/sortpairs.hpp"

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
    sortpairs(c.keys, 0, static_cast<std::int32_t>(c.keys.size()) - 1, c.companions);
    EXPECT_EQ(c.keys, c.sortedkeys);
    EXPECT_EQ(c.companions, c.sortedcompanions);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortPairs,
    ::testing::Values(
        SortCase{{"EqualKeysReversed"},
                 {"b", "a", "c", "a"},
                 {"2", "1", "3", "0"},
                 {"a", "a", "b", "c"},
                 {"0", "1", "2", "3"}},
        SortCase{{"TwoEqualKeysExchanged"}, {"x", "x"}, {"1", "2"}, {"x", "x"}, {"2", "1"}},
        SortCase{
            {"ThreeEqualKeys"}, {"a", "a", "a"}, {"1", "2", "3"}, {"a", "a", "a"}, {"3", "2", "1"}},
        SortCase{{"Reversed"},
                 {"d", "c", "b", "a"},
                 {"1", "2", "3", "4"},
                 {"a", "b", "c", "d"},
                 {"4", "3", "2", "1"}},
        SortCase{{"UpperCaseFirst"},
                 {"b", "B", "a", "A"},
                 {"1", "2", "3", "4"},
                 {"A", "B", "a", "b"},
                 {"4", "2", "3", "1"}},
        SortCase{{"EmptyTextsFirst"},
                 {"", "b", "", "a"},
                 {"1", "2", "3", "4"},
                 {"", "", "a", "b"},
                 {"3", "1", "4", "2"}},
        SortCase{{"AddressesAsTexts"},
                 {"9.1.1.1", "10.1.1.1"},
                 {"a", "b"},
                 {"10.1.1.1", "9.1.1.1"},
                 {"b", "a"}},
        SortCase{{"OneSlot"}, {"z"}, {"1"}, {"z"}, {"1"}}),
    testing::casename);

TEST(SortPairs, EmptyRangeTouchesNothingEvenWithoutSlots) {
    StringSequence none;
    StringSequence also;
    sortpairs(none, 0, -1, also);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(also.empty());
}

TEST(SortPairs, LeavesSlotsOutsideTheRangeAlone) {
    StringSequence keys{"z", "d", "c", "b", "a", "y"};
    StringSequence companions{"0", "1", "2", "3", "4", "5"};
    sortpairs(keys, 1, 4, companions);
    EXPECT_EQ(keys, (StringSequence{"z", "a", "b", "c", "d", "y"}));
    EXPECT_EQ(companions, (StringSequence{"0", "4", "3", "2", "1", "5"}));
}

// Inputs that are worst for a middle pivot, up to a million pairs. The organ pipe and the sawtooth
// of two runs split off only a few slots a pass, so a quicksort that recursed into both parts would
// go half their size deep; their sizes here keep that quadratic work to a moment. The sort is run
// on a thread whose stack is far too small for such a depth, but ample for one near log2 of the
// size, which recursing only into the smaller part guarantees.
struct ShapeCase : testing::NamedCase {
    std::int32_t size;
    std::function<std::int32_t(std::int32_t i, std::int32_t n)> key;
};

class SortShapes : public ::testing::TestWithParam<ShapeCase> {};

// Runs work on a thread of its own with a stack of the given size, as small as the threads of some
// systems have, so that a sort that recurses too deep crashes the test.
void runwithstack(std::size_t size, const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, size), 0);
    pthread_t thread;
    const auto body = [](void* given) -> void* {
        (*static_cast<const std::function<void()>*>(given))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)),
              0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// Zero-padded, so that text order is number order.
std::string keytext(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08d", static_cast<int>(value));
    return text;
}

TEST_P(SortShapes, SortsWithinASmallStack) {
    const ShapeCase& c = GetParam();
    StringSequence keys;
    StringSequence companions;
    for (std::int32_t i = 0; i < c.size; ++i) {
        keys.push_back(keytext(c.key(i, c.size)));
        companions.push_back(std::to_string(i));
    }
    const StringSequence unsorted = keys;

    runwithstack(128 * 1024, [&] {
        sortpairs(keys, 0, static_cast<std::int32_t>(keys.size()) - 1, companions);
    });

    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Each companion still beside its own key, and each one there once.
    std::vector<bool> seen(unsorted.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto from = std::stoul(std::string(companions[k]));
        ASSERT_FALSE(seen[from]) << "companion " << from << " twice";
        seen[from] = true;
        ASSERT_EQ(unsorted[from], keys[k]) << "companion " << from << " left its key";
    }
}

// The ranked sort recurses as the plain one does, and leaves the same slots on the same shapes.
TEST_P(SortShapes, SortsByRankWithinASmallStackAsThePlainSortDoes) {
    const ShapeCase& c = GetParam();
    StringSequence keys;
    StringSequence companions;
    for (std::int32_t i = 0; i < c.size; ++i) {
        keys.push_back(keytext(c.key(i, c.size)));
        companions.push_back(std::to_string(i));
    }
    StringSequence plainkeys = keys;
    StringSequence plaincompanions = companions;
    sortpairs(plainkeys, 0, c.size - 1, plaincompanions);

    runwithstack(128 * 1024, [&] { sortpairsbyrank(keys, 0, c.size - 1, companions); });

    EXPECT_EQ(keys, plainkeys);
    EXPECT_EQ(companions, plaincompanions);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, SortShapes,
    ::testing::Values(
        ShapeCase{{"OrganPipe"}, 10000, [](auto i, auto n) { return i < n / 2 ? i : n - 1 - i; }},
        ShapeCase{{"SawtoothOfTwoRuns"}, 10000, [](auto i, auto n) { return i % (n / 2); }},
        ShapeCase{
            {"SawtoothOfAThousandRuns"}, 1000000, [](auto i, auto n) { return i % (n / 1000); }},
        ShapeCase{{"AllKeysEqual"}, 1000000, [](auto, auto) { return 7; }},
        ShapeCase{{"TwoKeysInTurn"}, 1000000, [](auto i, auto) { return i % 2; }}),
    testing::casename);

}  // namespace
}  // namespace logutil

namespace logutil {
namespace {

// Texts full of equal keys and shared beginnings: the same few parts strung together, around the
// fifteen bytes a slot holds itself, with zero and high-bit bytes.
std::string randomtext(std::mt19937& random) {
    static const std::string parts[] = {"",
                                        "a",
                                        "B",
                                        "abcdefgh",
                                        "abcdefghijklmno",
                                        std::string(16, 'q'),
                                        std::string("\0", 1),
                                        "\xe9",
                                        "\xff",
                                        "10.0.0.1",
                                        "9"};
    std::string text;
    for (std::uint32_t n = random() % 4; n > 0; --n) {
        text += parts[random() % std::size(parts)];
    }
    return text;
}

TEST(SortPairs, LeavesTheSlotsThatTheSameSortLeavesOnVectorsOfStrings) {
    std::mt19937 random(23);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t size = random() % (round % 10 == 0 ? 400 : 24);
        std::vector<std::string> plainkeys(size);
        std::vector<std::string> plaincompanions(size);
        StringSequence keys;
        StringSequence companions;
        for (std::size_t i = 0; i < size; ++i) {
            plainkeys[i] = randomtext(random);
            plaincompanions[i] = std::to_string(i) + randomtext(random);
            keys.push_back(plainkeys[i]);
            companions.push_back(plaincompanions[i]);
        }
        const auto n = static_cast<std::int32_t>(size);
        const std::int32_t lo = static_cast<std::int32_t>(random() % (size + 1));
        const std::int32_t hi = lo - 1 + static_cast<std::int32_t>(random() % (n - lo + 1));

        sortpairs(keys, lo, hi, companions);
        testing::referencesortpairs(plainkeys, lo, hi, plaincompanions);

        ASSERT_EQ(keys.size(), size);
        ASSERT_EQ(companions.size(), size);
        for (std::size_t i = 0; i < size; ++i) {
            ASSERT_EQ(keys[i], plainkeys[i]) << "round " << round << ", slot " << i;
            ASSERT_EQ(companions[i], plaincompanions[i]) << "round " << round << ", slot " << i;
        }
    }
}

}  // namespace
}  // namespace logutil

namespace logutil {
namespace {

// A key for the orders below: a number of a few digits, short or stretched past the fifteen bytes
// a slot holds (then with the same first eight bytes as its short form), so that equal beginnings
// of short and long keys meet.
std::string orderkey(std::int32_t value, bool stretched) {
    std::string text = keytext(value);
    return stretched ? text + "-stretched-past-the-slot" : text;
}

struct OrderCase : testing::NamedCase {
    std::int32_t size;
    std::function<std::int32_t(std::int32_t i, std::int32_t n, std::mt19937& random)> key;
};

class SortByRank : public ::testing::TestWithParam<OrderCase> {};

// The sizes from which the ranked sort takes its faster paths, lowered for a test: a few thousand
// keys then go through every one of them.
class SmallRankSizes {
public:
    explicit SmallRankSizes(bool lowered) {
        if (lowered) {
            setranksortsizes({.summarized = 200, .threaded = 300, .bucketed = 64, .perbucket = 40});
        }
    }
    ~SmallRankSizes() { setranksortsizes({}); }
    SmallRankSizes(const SmallRankSizes&) = delete;
    SmallRankSizes& operator=(const SmallRankSizes&) = delete;
};

// Search results are shown in the order the plain quicksort leaves them, equal keys included; the
// ranked sort must leave every key and companion in the very same slot, over the whole list and
// over parts of it cut at odd places, on any number of threads, and on every one of its paths.
TEST_P(SortByRank, LeavesEverySlotAsThePlainSortDoes) {
    const OrderCase& c = GetParam();
    std::mt19937 random(41);
    StringSequence keys;
    StringSequence companions;
    for (std::int32_t i = 0; i < c.size; ++i) {
        const std::int32_t value = c.key(i, c.size, random);
        keys.push_back(orderkey(value, value % 3 == 0));
        companions.push_back(std::to_string(i));
    }
    const std::int32_t last = c.size - 1;
    for (const auto& [lo, hi] : {std::pair{0, last}, std::pair{c.size / 3, last - c.size / 5},
                                 std::pair{37, last - 101}}) {
        StringSequence plainkeys = keys;
        StringSequence plaincompanions = companions;
        sortpairs(plainkeys, lo, hi, plaincompanions);
        for (const bool lowered : {false, true}) {
            const SmallRankSizes sizes(lowered);
            for (const unsigned jobs : {1u, 3u, 8u}) {
                StringSequence rankedkeys = keys;
                StringSequence rankedcompanions = companions;
                sortpairsbyrank(rankedkeys, lo, hi, rankedcompanions, jobs);
                ASSERT_EQ(rankedkeys, plainkeys)
                    << "range " << lo << " to " << hi << ", " << jobs << ", " << lowered;
                ASSERT_EQ(rankedcompanions, plaincompanions)
                    << "range " << lo << " to " << hi << ", " << jobs << ", " << lowered;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SortByRank,
    ::testing::Values(
        OrderCase{
            {"Random"},
            20000,
            [](auto, auto n, auto& random) { return static_cast<std::int32_t>(random() % n); }},
        OrderCase{{"InOrder"}, 20000, [](auto i, auto, auto&) { return i; }},
        OrderCase{{"Reversed"}, 20000, [](auto i, auto n, auto&) { return n - i; }},
        OrderCase{{"TwoSortedHalves"}, 20000, [](auto i, auto n, auto&) { return i % (n / 2); }},
        OrderCase{{"TwoSortedHalvesApart"},
                  20000,
                  [](auto i, auto n, auto&) { return i < n / 2 ? 2 * i : 2 * (i - n / 2) + 1; }},
        OrderCase{{"ManyEqualKeys"},
                  20000,
                  [](auto, auto, auto& random) { return static_cast<std::int32_t>(random() % 7); }},
        OrderCase{{"AllKeysEqual"}, 5000, [](auto, auto, auto&) { return 3; }},
        OrderCase{{"InOrderWithRepeats"}, 20000, [](auto i, auto, auto&) { return i / 4; }},
        OrderCase{
            {"OrganPipe"}, 10000, [](auto i, auto n, auto&) { return i < n / 2 ? i : n - i; }},
        OrderCase{{"TwoSortedHalvesOfUnequalSize"},
                  10000,
                  [](auto i, auto, auto&) { return i < 3001 ? i : i - 3001; }},
        OrderCase{{"ThreeSortedRunsWithRepeats"},
                  20000,
                  [](auto i, auto n, auto&) { return (i % (n / 3 + 1)) / 3; }},
        OrderCase{{"ReversedHalves"}, 8000, [](auto i, auto n, auto&) { return n - i % (n / 2); }}),
    testing::casename);

TEST(SortByRank, LeavesTheSlotsThatThePlainSortLeavesOnMixedTexts) {
    std::mt19937 random(29);
    for (int round = 0; round < 500; ++round) {
        const std::size_t size = random() % (round % 10 == 0 ? 2000 : 40);
        StringSequence keys;
        StringSequence companions;
        for (std::size_t i = 0; i < size; ++i) {
            keys.push_back(randomtext(random));
            companions.push_back(std::to_string(i));
        }
        const auto n = static_cast<std::int32_t>(size);
        const std::int32_t lo = static_cast<std::int32_t>(random() % (size + 1));
        const std::int32_t hi = lo - 1 + static_cast<std::int32_t>(random() % (n - lo + 1));
        StringSequence plainkeys = keys;
        StringSequence plaincompanions = companions;
        sortpairs(plainkeys, lo, hi, plaincompanions);
        const SmallRankSizes sizes(round % 2 == 1);
        StringSequence rankedkeys = keys;
        StringSequence rankedcompanions = companions;
        sortpairsbyrank(rankedkeys, lo, hi, rankedcompanions, round % 3 == 0 ? 3 : 1);
        ASSERT_EQ(rankedkeys, plainkeys) << "round " << round;
        ASSERT_EQ(rankedcompanions, plaincompanions) << "round " << round;
    }
}

// Keys of many beginnings, each of them many times, as the aliases a short entry finds: the sort
// on one thread deals them out by their first two bytes, on several between picked keys.
TEST(SortByRank, LeavesTheSlotsThatThePlainSortLeavesOnKeysOfManyBeginnings) {
    std::mt19937 random(31);
    const std::string beginnings = "AaBb0[_ ";
    StringSequence keys;
    StringSequence companions;
    for (std::int32_t i = 0; i < 12000; ++i) {
        std::string key{beginnings[random() % beginnings.size()],
                        beginnings[random() % beginnings.size()]};
        key += keytext(static_cast<std::int32_t>(random() % 40));
        keys.push_back(random() % 5 == 0 ? key + "-stretched-past-the-slot" : key);
        companions.push_back(std::to_string(i));
    }
    for (const auto& [lo, hi] : {std::pair{0, 11999}, std::pair{13, 11000}}) {
        StringSequence plainkeys = keys;
        StringSequence plaincompanions = companions;
        sortpairs(plainkeys, lo, hi, plaincompanions);
        for (const bool lowered : {false, true}) {
            const SmallRankSizes sizes(lowered);
            for (const unsigned jobs : {1u, 3u}) {
                StringSequence rankedkeys = keys;
                StringSequence rankedcompanions = companions;
                sortpairsbyrank(rankedkeys, lo, hi, rankedcompanions, jobs);
                ASSERT_EQ(rankedkeys, plainkeys) << lo << ", " << jobs << ", " << lowered;
                ASSERT_EQ(rankedcompanions, plaincompanions) << lo << ", " << jobs << ", " << lowered;
            }
        }
    }
}

TEST(SortByRank, EmptyRangeTouchesNothingEvenWithoutSlots) {
    StringSequence none;
    StringSequence also;
    sortpairsbyrank(none, 0, -1, also);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(also.empty());
}

}  // namespace
}  // namespace logutil
