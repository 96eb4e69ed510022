/*
 * Checks that combine merges the loaded list into the logged values as a sorted set of distinct
 * pairs, and leaves the list and the buttons as they were. The fixture puts both sets straight
 * into a workspace, with no files read. The table covers chosen cases, one test goes on to
 * Over-Write the result, and the last compares combine with a plain sort and duplicate removal on
 * random sets.
 */
#include <gtest/gtest.h>

#include <random>

#include "pairs/sortpairs.hpp"
#include "support/cases.hpp"
#include "support/reference.hpp"

#include "support/fakes.hpp"
#include "support/pairs.hpp"
#include "support/tempdir.hpp"
#include "support/workspace.hpp"

namespace logutil {
namespace {

using testing::loggedpairs;
using testing::Pairs;

class Combine : public ::testing::Test {
protected:
    testing::Harness h;
    // Bound to the harness above, which must therefore be declared first.
    Workspace& w = h.workspace;

    // Both sets as the loads leave them: the pairs, then one empty spare slot.
    void set(const Pairs& logged, const Pairs& list) {
        testing::setloggedpairs(w, logged);
        testing::setlistpairs(w, list);
    }
};

// A row gives both sets as they stand before combine, and the logged pairs expected after it.
struct CombineCase : testing::NamedCase {
    Pairs logged;
    Pairs list;
    Pairs combined;
};

class CombineCases : public Combine, public ::testing::WithParamInterface<CombineCase> {};

TEST_P(CombineCases, HoldsEachDistinctPairOfBothSetsOnceInOrder) {
    const CombineCase& c = GetParam();
    set(c.logged, c.list);
    // These are copies taken before the call, so the checks below compare with the earlier values
    // and not with the live ones.
    const StringSequence listaliases = testing::state(w).listaliases;
    const StringSequence listips = testing::state(w).listips;
    const auto buttons = h.controls.enabled;

    w.combine();

    EXPECT_EQ(loggedpairs(w), c.combined);
    // The one slot more than there are pairs is the empty spare slot, which must still be last
    // after the merge.
    ASSERT_EQ(testing::state(w).loggedaliases.size(), c.combined.size() + 1);
    EXPECT_TRUE(testing::state(w).loggedaliases.back().empty() &&
                testing::state(w).loggedips.back().empty());
    // The whole record of writes is compared, so a button switched on or off by combine would fail
    // here too.
    EXPECT_EQ(h.controls.writes, std::vector<std::string>{"indicator=Combined into Logged Values"});
    EXPECT_EQ(testing::state(w).listaliases, listaliases);
    EXPECT_EQ(testing::state(w).listips, listips);
    EXPECT_EQ(h.controls.enabled, buttons);

    // The logged set now holds the whole list already, so merging it again must find nothing to
    // add.
    w.combine();
    EXPECT_EQ(loggedpairs(w), c.combined) << "a second run changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CombineCases,
    ::testing::Values(
        CombineCase{{"Overlapping"},
                    {{"ann", "1.1.1.1"}, {"bob", "2.2.2.2"}},
                    {{"bob", "2.2.2.2"}, {"cat", "3.3.3.3"}},
                    {{"ann", "1.1.1.1"}, {"bob", "2.2.2.2"}, {"cat", "3.3.3.3"}}},
        CombineCase{{"EmptyList"}, {{"ann", "1"}, {"bob", "2"}}, {}, {{"ann", "1"}, {"bob", "2"}}},
        CombineCase{{"NoLoggedPairs"},
                    {},
                    {{"cat", "3"}, {"ann", "1"}, {"cat", "3"}},
                    {{"ann", "1"}, {"cat", "3"}}},
        CombineCase{{"BothEmpty"}, {}, {}, {}},
        CombineCase{{"OneAliasTwoAddresses"},
                    {{"kit", "9.1.1.1"}},
                    {{"kit", "10.1.1.1"}},
                    {{"kit", "10.1.1.1"}, {"kit", "9.1.1.1"}}},
        CombineCase{{"EmptyEntryOfTheListTakesPart"},
                    {{"ann", "1"}},
                    {{"", ""}},
                    {{"", ""}, {"ann", "1"}}}),
    testing::casename);

// The empty pair takes part in the merge and sorts first, yet the file has no line for it, since
// the writer leaves out incomplete pairs.
TEST_F(Combine, OverwriteRightAfterWritesEveryCombinedPairInOrder) {
    testing::TempDir dir;
    set({{"bob", "2.2.2.2"}, {"cat", "3.3.3.3"}},
        {{"", ""}, {"ann", "1.1.1.1"}, {"bob", "2.2.2.2"}});
    w.combine();
    testing::setiplistpath(w, dir.file("iplist.txt"));
    w.overwriteiplist();
    EXPECT_EQ(testing::TempDir::read(testing::state(w).iplistpath),
              "ann, 1.1.1.1\r\nbob, 2.2.2.2\r\ncat, 3.3.3.3\r\n");
}

}  // namespace
}  // namespace logutil

namespace logutil {
namespace {

// Combining must leave exactly what sorting both sets together by alias and removing duplicates
// leaves, also for aliases that share their first eight bytes, empty texts and high-bit bytes.
TEST_F(Combine, GivesWhatSortingBothSetsAndRemovingDuplicatesGives) {
    // The fixed seed gives the same sets on every run, so the round named in a failure can be
    // repeated.
    std::mt19937 random(7);
    const std::vector<std::string> parts{"", "a", "A", "abcdefgh", "abcdefghi", "\xe9", "1", "10"};
    const auto text = [&] {
        std::string t;
        // Joins zero, one or two parts, so "abcdefgh" and "abcdefghi" can meet in one set, as can
        // texts that differ after those eight bytes.
        for (std::uint32_t n = random() % 3; n > 0; --n) {
            t += parts[random() % parts.size()];
        }
        return t;
    };
    for (int round = 0; round < 200; ++round) {
        Pairs logged(random() % 6);
        Pairs list(random() % 12);
        for (Pairs* set : {&logged, &list}) {
            for (auto& [alias, address] : *set) {
                alias = text();
                address = text();
            }
        }
        // The logged values as a log load leaves them.
        testing::ReferenceValues r;
        // The reference set is sorted and freed of duplicates first, and the workspace gets the
        // same pairs, so both ways start from one state.
        testing::setpairs(r.loggedaliases, r.loggedips, r.loggedcount, logged);
        sortpairs(r.loggedaliases, 0, r.loggedcount - 1, r.loggedips);
        testing::removeduplicates(r, r.loggedaliases, r.loggedips, r.loggedcount);
        set(loggedpairs(r), list);

        // Each pair goes into the spare slot at the end, and a new spare is added: with 2 logged
        // pairs in 3 slots, the first list pair takes slot 2 and slot 3 becomes the spare.
        for (const auto& [alias, address] : list) {
            r.loggedaliases.set(r.loggedaliases.size() - 1, alias);
            r.loggedips.set(r.loggedips.size() - 1, address);
            r.loggedaliases.push_back({});
            r.loggedips.push_back({});
        }
        const std::int32_t count = r.loggedcount + static_cast<std::int32_t>(list.size());
        // Sorting up to count - 1 keeps the spare slot out, where its empty texts would sort to
        // the front. With both sets empty the range is 0 to -1, which holds nothing.
        sortpairs(r.loggedaliases, 0, count - 1, r.loggedips);
        testing::removeduplicates(r, r.loggedaliases, r.loggedips, count);

        w.combine();
        ASSERT_EQ(loggedpairs(w), loggedpairs(r)) << "round " << round;
        ASSERT_EQ(testing::state(w).loggedaliases.size(), r.loggedaliases.size());
    }
}

}  // namespace
}  // namespace logutil
