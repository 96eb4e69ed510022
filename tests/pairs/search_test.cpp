/*
 * Checks which entries a search accepts, which pairs it finds and in what order it gives them.
 * Each search test builds a list from plain pairs, searches it by address or by alias, and turns
 * the result back into plain pairs to compare. Small cases state their results by hand; the random
 * ones take them from std::string's own search, and the search in pieces is held to that of the
 * whole list. The generators have fixed seeds, so a failing round comes back the same on the next
 * run.
 */
#include "pairs/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/cases.hpp"
#include "support/pairs.hpp"
#include "support/vectors.hpp"

namespace logutil {
namespace {

using testing::listof;
using testing::Pairs;
using testing::pairsof;

// The name sits in the base, so each case below starts with a braced name before the mode, the
// entry and the expected answer.
struct EntryCase : testing::NamedCase {
    SearchMode mode;
    std::string entry;
    bool accepted;
};

class EntryCheck : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryCheck, IsAcceptedByTheModesCheck) {
    EXPECT_EQ(acceptsentry(GetParam().mode, GetParam().entry), GetParam().accepted);
}

// Both sides of each limit: fifteen characters pass and sixteen do not, in either mode, and an
// empty entry is refused. An address entry also needs a full stop, but nothing more of an address,
// so "." alone passes while "10" does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryCheck,
    ::testing::Values(
        EntryCase{{"AddressWithFullStop"}, SearchMode::byaddress, "10.1", true},
        EntryCase{{"AddressFullStopAlone"}, SearchMode::byaddress, ".", true},
        EntryCase{{"AddressWithoutFullStop"}, SearchMode::byaddress, "10", false},
        EntryCase{{"AddressOfFifteen"}, SearchMode::byaddress, "255.255.255.255", true},
        EntryCase{{"AddressOfSixteen"}, SearchMode::byaddress, "255.255.255.2555", false},
        EntryCase{{"AddressEmpty"}, SearchMode::byaddress, "", false},
        EntryCase{{"AliasOfOne"}, SearchMode::byalias, "b", true},
        EntryCase{{"AliasOfFifteen"}, SearchMode::byalias, std::string(15, 'a'), true},
        EntryCase{{"AliasOfSixteen"}, SearchMode::byalias, std::string(16, 'a'), false},
        EntryCase{{"AliasEmpty"}, SearchMode::byalias, "", false}),
    testing::casename);

TEST(FindMatches, FindsAddressesByTheirLeadingCharactersSortedAsTexts) {
    const PairList list = listof({{"a", "10.0.0.12"},
                                  {"b", "110.0.0.1"},
                                  {"c", "10.0.0.1"},
                                  {"d", "10.0.0.100"},
                                  {"e", ""},
                                  {"f", "10.0.0.1"}});
    EXPECT_EQ(
        pairsof(search(list, SearchMode::byaddress, "10.0.0.1")),
        (Pairs{{"f", "10.0.0.1"}, {"c", "10.0.0.1"}, {"d", "10.0.0.100"}, {"a", "10.0.0.12"}}));
}

TEST(FindMatches, FindsAliasesThatHoldTheEntryUpperCaseFirst) {
    const std::string longalias = "a very long alias with ob inside";
    const PairList list =
        listof({{"bob", "1"}, {"Rob", "2"}, {longalias, "3"}, {"BOB", "4"}, {"Bob", "5"}});
    const PairList found = search(list, SearchMode::byalias, "ob");
    // The match minds case, so "BOB" is not found. The order is by byte value, which puts "Bob"
    // and "Rob" before every lower-case beginning.
    EXPECT_EQ(pairsof(found), (Pairs{{"Bob", "5"}, {"Rob", "2"}, {longalias, "3"}, {"bob", "1"}}));
    // The long alias is third both in the list and in the result, so index 2 names the same text
    // on both sides.
    EXPECT_EQ(found.aliases[2].data(), list.aliases[2].data()) << "the list's text, not a copy";
    EXPECT_EQ(pairsof(list),
              (Pairs{{"bob", "1"}, {"Rob", "2"}, {longalias, "3"}, {"BOB", "4"}, {"Bob", "5"}}))
        << "the list keeps its order";
}

// Each form of the scan finds what a plain text search finds, in slots held inline and not, with
// entries of low bytes, which look like the zeros after an inline text and its length, and
// entries without them, which the slots are matched against as they lie side by side (the byte
// 255 also marks a slot whose text lies elsewhere).
TEST(FindMatches, EveryFormOfTheScanFindsWhatATextSearchFinds) {
    std::mt19937 random(3);
    for (int round = 0; round < 600; ++round) {
        // The length is given because the alphabet has a zero byte in it, at which a plain literal
        // would end.
        const std::string alphabet =
            round % 2 == 0 ? std::string("ab.1\0\x01\x0f\x10", 8) : std::string("ab.\xff");
        const auto text = [&](std::size_t most) {
            std::string made(random() % (most + 1), 'a');
            for (char& c : made) {
                c = alphabet[random() % alphabet.size()];
            }
            return made;
        };
        Pairs pairs;
        // From 0 to 39 pairs, so some rounds search an empty list. Texts run from 0 to 20 bytes,
        // to fall on both sides of what a slot holds inline.
        for (std::uint32_t n = random() % 40; n > 0; --n) {
            pairs.emplace_back(text(20), text(20));
        }
        const PairList list = listof(pairs);
        std::string entry = text(14);
        // One more character after at most 14 keeps the entry between 1 and 15 bytes long, never
        // empty.
        entry += alphabet[random() % alphabet.size()];
        for (const SearchMode mode : {SearchMode::byaddress, SearchMode::byalias}) {
            Pairs expected;
            for (const auto& pair : pairs) {
                if (mode == SearchMode::byaddress ? pair.second.starts_with(entry)
                                                  : pair.first.find(entry) != std::string::npos) {
                    expected.push_back(pair);
                }
            }
            // Both sides are sorted whole, so this test compares which pairs are found and how
            // often, not the order the search gives them.
            std::sort(expected.begin(), expected.end());
            for (const testing::VectorForm& form : testing::vectorforms()) {
                testing::VectorsUsed used(form.vectors);
                Pairs got = pairsof(search(list, mode, entry));
                std::sort(got.begin(), got.end());
                ASSERT_EQ(got, expected) << form.name << ", round " << round;
            }
        }
    }
}

// A list read in pieces is searched where each piece lies, in parts on several threads: the same
// entries, in the same slots, as a search of the whole list on one. Pieces of no entries, of one,
// and of more than one part, cut wherever the reader's ranges end.
TEST(FindMatches, PiecesOfAListFindWhatTheWholeListFinds) {
    std::mt19937 random(53);
    Pairs pairs;
    const std::string aliases[] = {"Bob", "bobby", "JimBob", "ob", "Rob", "xob", "obb"};
    for (std::int32_t k = 0; k < 70000 + 1000; ++k) {
        pairs.emplace_back(aliases[random() % std::size(aliases)] + std::to_string(random() % 50),
                           "10." + std::to_string(random() % 20) + "." + std::to_string(k % 7));
    }
    const PairList whole = listof(pairs);
    std::vector<PairList> pieces;
    std::size_t from = 0;
    // The sizes add up to 68538, and the last piece takes the 2462 pairs that remain of 71000. The
    // cuts keep the list's order, so the pieces laid end to end are the whole list.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65537},
                                   std::size_t{0}, std::size_t{3000}}) {
        pieces.push_back(listof(Pairs(pairs.begin() + static_cast<std::ptrdiff_t>(from),
                                      pairs.begin() + static_cast<std::ptrdiff_t>(from + size))));
        from += size;
    }
    pieces.push_back(listof(Pairs(pairs.begin() + static_cast<std::ptrdiff_t>(from), pairs.end())));
    for (const auto& [mode, entry] : {std::pair{SearchMode::byalias, "ob"},
                                      std::pair{SearchMode::byaddress, "10.1"}}) {
        const Pairs expected = pairsof(search(whole, mode, entry));
        // Guards against agreement over few or no matches. Every alias here holds "ob", and 11 of
        // the 20 second numbers (1 and 10 to 19) begin with 1.
        ASSERT_GT(expected.size(), 10000u);
        for (const unsigned jobs : {1u, 3u, 8u}) {
            // Not sorted before comparing: keys repeat many times here, so equal ones must also
            // come out in the same order at any number of jobs.
            EXPECT_EQ(pairsof(search(pieces, mode, entry, jobs)), expected) << jobs << " jobs";
        }
    }
}

TEST(FindMatches, FindsNothingInAnEmptyList) {
    EXPECT_EQ(search(PairList(), SearchMode::byalias, "a").count, 0);
    EXPECT_EQ(search(PairList(), SearchMode::byaddress, "1.").count, 0);
}

}  // namespace
}  // namespace logutil
