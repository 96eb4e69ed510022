/*
 * Compares the vector scans with plain searches over the same bytes. Each test repeats its work
 * for every form in vectorforms, with a VectorsUsed object alive during the scans. The random runs
 * come from fixed seeds, so a failure comes back on the next run. Scans that find nothing return a
 * boundary of the run, not null.
 */
#include "runtime/textsearch.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/vectors.hpp"

namespace logutil {
namespace {

using testing::VectorForm;
using testing::vectorforms;
using testing::VectorsUsed;

// Takes std::string_view::find as the truth and asks both the vector search and the bytewise one
// for the same pointer.
void findseverywhere() {
    const std::string what = " connected from";
    const TextSearch search(what);
    std::mt19937 random(11);
    // Pieces that share bytes with the text, so that near misses abound.
    const std::string pieces[] = {"c",     "m",
                                  " c",    "onnected",
                                  " from", "connected from",
                                  "x",     what,
                                  "\r\n",  std::string("\0\xff", 2)};
    for (int round = 0; round < 300; ++round) {
        std::string run;
        // The run ends up at least 40 bytes long. At most 19 are cut from each end below, so at
        // least 2 remain and last never falls before first.
        while (run.size() < 40 + random() % 500) {
            run += pieces[random() % std::size(pieces)];
        }
        for (std::size_t first = 0; first < 20; ++first) {
            for (std::size_t cut = 0; cut < 20; ++cut) {
                const std::size_t last = run.size() - cut;
                const std::string_view within(run.data() + first, last - first);
                // A match that runs past the cut end does not count; the expected answer is then
                // the end of the range.
                const std::size_t at = within.find(what);
                const char* expected =
                    at == std::string_view::npos ? run.data() + last : run.data() + first + at;
                ASSERT_EQ(search.find(run.data() + first, run.data() + last), expected);
                ASSERT_EQ(search.findbytewise(run.data() + first, run.data() + last), expected);
            }
        }
    }
}

// Every length and place of a run, so that the sixteen- and thirty-two-byte steps, the blocks of
// four of them and the bytewise tail all meet the text at their edges, in each form of the scan.
TEST(TextSearch, FindsTheFirstOccurrenceWhereverTheRunStartsAndEnds) {
    for (const VectorForm& form : vectorforms()) {
        SCOPED_TRACE(form.name);
        VectorsUsed used(form.vectors);
        findseverywhere();
    }
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct ShortTextCase {
    const char* name;
    std::string what;
};

class ShortTexts : public ::testing::TestWithParam<ShortTextCase> {};

TEST_P(ShortTexts, AreFoundLikeLongOnes) {
    const std::string& what = GetParam().what;
    // Built once, before any form is chosen, so the same object has to work with each of them.
    const TextSearch search(what);
    // The filler shares no byte with the texts, and each replacement keeps the length at 100, so
    // the matches stand at exactly 70 and 90.
    std::string run(100, 'a');
    run.replace(70, what.size(), what);
    run.replace(90, what.size(), what);
    for (const VectorForm& form : vectorforms()) {
        SCOPED_TRACE(form.name);
        VectorsUsed used(form.vectors);
        EXPECT_EQ(search.find(run.data(), run.data() + run.size()), run.data() + 70);
        // Starting one byte into the first match must pass over the rest of it.
        EXPECT_EQ(search.find(run.data() + 71, run.data() + run.size()), run.data() + 90);
        // Here 90 means not found: the range stops just before the second match, and its end is
        // returned.
        EXPECT_EQ(search.find(run.data() + 71, run.data() + 90), run.data() + 90);
    }
}

INSTANTIATE_TEST_SUITE_P(TextSearch, ShortTexts,
                         ::testing::Values(ShortTextCase{"OneByte", "z"},
                                           ShortTextCase{"TwoBytes", "zy"},
                                           ShortTextCase{"ThreeBytes", "z y"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks both line-end searches on runs of 0 to 79 bytes with up to three marks, which may fall on
// the same place.
void findslineends() {
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        std::string run(random() % 80, 'a');
        for (std::uint32_t ends = random() % 4; ends > 0 && !run.empty(); --ends) {
            run[random() % run.size()] = random() % 2 ? '\r' : '\n';
        }
        const std::size_t first = run.find_first_of("\r\n");
        const std::size_t last = run.find_last_of("\r\n");
        const char* begin = run.data();
        const char* end = run.data() + run.size();
        // In aa, CR, aaa the first search gives begin + 2 and the second begin + 3. With no line
        // end they give end and begin, so the whole run counts as an unfinished line.
        ASSERT_EQ(findlineend(begin, end), first == std::string::npos ? end : begin + first);
        ASSERT_EQ(afterlastlineend(begin, end),
                  last == std::string::npos ? begin : begin + last + 1);
    }
}

TEST(LineEndSearch, FindsTheFirstAndTheLastCrOrLf) {
    for (const VectorForm& form : vectorforms()) {
        SCOPED_TRACE(form.name);
        VectorsUsed used(form.vectors);
        findslineends();
    }
}

// The places of any of three bytes, in order, wherever they stand among the sixty-four-byte
// chunks and however many there are.
TEST(ByteScan, GivesEachPlaceOfTheThreeBytesInOrder) {
    for (const VectorForm& form : vectorforms()) {
        SCOPED_TRACE(form.name);
        VectorsUsed used(form.vectors);
        std::mt19937 random(9);
        for (int round = 0; round < 500; ++round) {
            // Up to 299 bytes, which is four whole chunks and a tail of 43; an empty run is
            // possible too.
            std::string run(random() % 300, 'a');
            for (std::uint32_t marks = random() % 12; marks > 0 && !run.empty(); --marks) {
                // The remainder picks one of the three marks and never the NUL that ends the
                // literal.
                run[random() % run.size()] = ",\r\n"[random() % 3];
            }
            const char* first = run.data();
            const char* last = run.data() + run.size();
            std::vector<const char*> expected;
            for (const char* at = first; at != last; ++at) {
                if (*at == ',' || *at == '\r' || *at == '\n') {
                    expected.push_back(at);
                }
            }
            ByteScan scan(first, last, ',', '\r', '\n');
            std::vector<const char*> got;
            // The scan returns last when it has no more places; last is outside the run, so it
            // cannot be mistaken for a mark.
            for (const char* at = scan.next(); at != last; at = scan.next()) {
                got.push_back(at);
            }
            ASSERT_EQ(got, expected) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace logutil
