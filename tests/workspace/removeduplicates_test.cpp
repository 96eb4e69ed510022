/*
 * Checks that removing duplicates leaves the distinct pairs in order of alias and then address.
 * One table of cases drives two tests: the first runs the step-by-step routine of the test support
 * on sorted parallel arrays, the second runs the program's own table and merge. Both are held to
 * the same expected pairs, so the two ways cannot drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include "files/logreader.hpp"
#include "pairs/combine.hpp"
#include "pairs/sortpairs.hpp"
#include "support/cases.hpp"
#include "support/pairs.hpp"
#include "support/reference.hpp"

namespace logutil {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct DuplicateCase : testing::NamedCase {
    Pairs input;
    // Compared element by element, so the order counts as well as the content.
    Pairs kept;
};

class RemoveDuplicates : public ::testing::TestWithParam<DuplicateCase> {};

// The pairs are sorted by alias first, as both callers do, then handed over with their count.
TEST_P(RemoveDuplicates, KeepsEachDistinctPairOnceByAliasThenAddress) {
    const DuplicateCase& c = GetParam();
    testing::ReferenceValues w;
    for (const auto& [alias, address] : c.input) {
        w.loggedaliases.push_back(alias);
        w.loggedips.push_back(address);
    }
    w.loggedcount = static_cast<std::int32_t>(c.input.size());
    // The bounds are the first and last index, so CountZero passes 0 and -1, an empty range.
    sortpairs(w.loggedaliases, 0, w.loggedcount - 1, w.loggedips);
    // Arrays and count change in place: RunsOrderedByAddress goes in with a count of 5 and must
    // come out with 3, in arrays of 4 slots.
    testing::removeduplicates(w, w.loggedaliases, w.loggedips, w.loggedcount);

    Pairs kept;
    for (std::int32_t i = 0; i < w.loggedcount; ++i) {
        kept.emplace_back(w.loggedaliases[i], w.loggedips[i]);
    }
    EXPECT_EQ(kept, c.kept);
    // One empty spare slot after the pairs.
    ASSERT_EQ(w.loggedaliases.size(), c.kept.size() + 1);
    // Fatal on a mismatch, since back() on an empty vector is undefined.
    ASSERT_EQ(w.loggedips.size(), c.kept.size() + 1);
    EXPECT_EQ(w.loggedaliases.back(), "");
    EXPECT_EQ(w.loggedips.back(), "");
}

// The program never removes duplicates step by step: its table of distinct pairs and its merge
// must leave the same pairs.
TEST_P(RemoveDuplicates, TheProgramsDistinctPairsAndMergeLeaveTheSame) {
    const DuplicateCase& c = GetParam();
    DistinctPairs pairs;
    for (const auto& [alias, address] : c.input) {
        pairs.add(alias, address);
    }
    EXPECT_EQ(testing::pairsof(loggedvalues(pairs)), c.kept);
    // With an empty second list, the duplicates to drop all lie within the first, which goes in
    // unsorted.
    EXPECT_EQ(testing::pairsof(combined(testing::listof(c.input), PairList())), c.kept);
}

// Addresses compare as texts, so "10.1" precedes "9.1". An empty pair survives once beside others,
// but a list of nothing else comes out empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveDuplicates,
    ::testing::Values(
        DuplicateCase{{"RunsOrderedByAddress"},
                      {{"b", "2"}, {"a", "1"}, {"b", "2"}, {"a", "3"}, {"a", "1"}},
                      {{"a", "1"}, {"a", "3"}, {"b", "2"}}},
        DuplicateCase{{"NothingDropped"},
                      {{"b", "2"}, {"a", "1"}, {"c", "3"}, {"a", "0"}},
                      {{"a", "0"}, {"a", "1"}, {"b", "2"}, {"c", "3"}}},
        DuplicateCase{{"ThreeEqualPairs"}, {{"x", "5"}, {"x", "5"}, {"x", "5"}}, {{"x", "5"}}},
        DuplicateCase{{"RunAtTheEnd"},
                      {{"a", "1"}, {"c", "3"}, {"c", "2"}},
                      {{"a", "1"}, {"c", "2"}, {"c", "3"}}},
        DuplicateCase{
            {"AddressesAsTexts"}, {{"a", "9.1"}, {"a", "10.1"}}, {{"a", "10.1"}, {"a", "9.1"}}},
        DuplicateCase{{"EmptyPairKeptBesideOthers"},
                      {{"", ""}, {"a", "1"}, {"", ""}},
                      {{"", ""}, {"a", "1"}}},
        DuplicateCase{{"EmptyPairAloneDropped"}, {{"", ""}, {"", ""}}, {}},
        DuplicateCase{{"AllAliasesEmpty"},
                      {{"", "2"}, {"", ""}, {"", "1"}},
                      {{"", ""}, {"", "1"}, {"", "2"}}},
        DuplicateCase{{"CountZero"}, {}, {}}),
    testing::casename);

}  // namespace
}  // namespace logutil
