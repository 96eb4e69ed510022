#include "pairs/search.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/cases.hpp"
#include "support/pairs.hpp"

namespace logutil {
namespace {

using testing::listof;
using testing::Pairs;
using testing::pairsof;

struct EntryCase : testing::NamedCase {
    SearchMode mode;
    std::string entry;
    bool accepted;
};

class EntryCheck : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryCheck, IsAcceptedByTheModesCheck) {
    EXPECT_EQ(acceptsentry(GetParam().mode, GetParam().entry), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryCheck,
    ::testing::Values(EntryCase{"AddressWithFullStop", SearchMode::byaddress, "10.1", true},
                      EntryCase{"AddressFullStopAlone", SearchMode::byaddress, ".", true},
                      EntryCase{"AddressWithoutFullStop", SearchMode::byaddress, "10", false},
                      EntryCase{"AddressOfFifteen", SearchMode::byaddress, "255.255.255.255", true},
                      EntryCase{"AddressOfSixteen", SearchMode::byaddress, "255.255.255.2555",
                                false},
                      EntryCase{"AddressEmpty", SearchMode::byaddress, "", false},
                      EntryCase{"AliasOfOne", SearchMode::byalias, "b", true},
                      EntryCase{"AliasOfFifteen", SearchMode::byalias, std::string(15, 'a'), true},
                      EntryCase{"AliasOfSixteen", SearchMode::byalias, std::string(16, 'a'), false},
                      EntryCase{"AliasEmpty", SearchMode::byalias, "", false}),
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
    EXPECT_EQ(pairsof(found), (Pairs{{"Bob", "5"}, {"Rob", "2"}, {longalias, "3"}, {"bob", "1"}}));
    EXPECT_EQ(found.aliases[2].data(), list.aliases[2].data()) << "the list's text, not a copy";
    EXPECT_EQ(pairsof(list),
              (Pairs{{"bob", "1"}, {"Rob", "2"}, {longalias, "3"}, {"BOB", "4"}, {"Bob", "5"}}))
        << "the list keeps its order";
}

TEST(FindMatches, FindsNothingInAnEmptyList) {
    EXPECT_EQ(search(PairList(), SearchMode::byalias, "a").count, 0);
    EXPECT_EQ(search(PairList(), SearchMode::byaddress, "1.").count, 0);
}

}  // namespace
}  // namespace logutil
