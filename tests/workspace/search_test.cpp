#include <gtest/gtest.h>

#include "support/cases.hpp"

#include "support/fakes.hpp"
#include "support/pairs.hpp"
#include "support/workspace.hpp"

namespace logutil {
namespace {

using testing::Pairs;

constexpr const char* iptitle = "Search List By IP Address";
constexpr const char* ipprompt =
    "Please enter an IP (x.x.x.x) or Subnet Range (x.x) using periods to seperate the numbers:";
constexpr const char* iprefusal =
    "You have entered a value that does appear to be an IP or subnet range. Please re-enter.";
constexpr const char* aliastitle = "Search List By Player Alias";
constexpr const char* aliasprompt =
    "Please enter a player alias or a part of the alias:\r\n(Case sensitive)";
constexpr const char* aliasrefusal =
    "The alias you entered is either too short or too long to be a Quake 2 player name. Please "
    "re-enter.";

class Search : public ::testing::Test {
protected:
    testing::Harness h;
    // Bound to a part of h, so h has to stay declared before it.
    Workspace& w = h.workspace;

    void setlist(const Pairs& pairs) { testing::setlistpairs(w, pairs); }
    void byalias() {
        h.controls.option1 = false;
        h.controls.option2 = true;
    }
    // Runs the search with the scripted entries and gives the pairs shown, line by line.
    Pairs search(std::deque<std::string> entries) {
        h.dialogs.answers = std::move(entries);
        w.searchiplist();
        EXPECT_TRUE(h.dialogs.answers.empty()) << "the search asked fewer times than scripted";
        return shown();
    }
    Pairs shown() {
        const auto lines = [](const std::string& text) {
            std::vector<std::string> out;
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t end = text.find("\r\n", at);
                out.push_back(text.substr(at, end - at));
                at = end + 2;
            }
            return out;
        };
        const auto aliases = lines(h.controls.lists[ListBox::aliaswindow]);
        const auto addresses = lines(h.controls.lists[ListBox::ipwindow]);
        EXPECT_EQ(aliases.size(), addresses.size());
        Pairs pairs;
        for (std::size_t i = 0; i < aliases.size() && i < addresses.size(); ++i) {
            pairs.emplace_back(aliases[i], addresses[i]);
        }
        return pairs;
    }
};

TEST_F(Search, ByAddressMatchesAPrefixOfCharacters) {
    setlist({{"a", "10.1.2.3"},
             {"b", "110.1.2.3"},
             {"c", "10.100.5.6"},
             {"d", "10.2.1.1"},
             {"e", "10.10.0.1"}});
    EXPECT_EQ(search({"10.1"}),
              (Pairs{{"a", "10.1.2.3"}, {"e", "10.10.0.1"}, {"c", "10.100.5.6"}}));
    EXPECT_EQ(h.dialogs.asked,
              (std::vector<std::pair<std::string, std::string>>{{ipprompt, iptitle}}));
    EXPECT_EQ(h.controls.indicator, "Values from IP List Search");
    // The writes come in this order, once each.
    ASSERT_EQ(h.controls.writes.size(), 3u);
    // rfind with position 0 can match only at the start, so a result of 0 means that the write
    // begins with this name.
    EXPECT_EQ(h.controls.writes[0].rfind("aliaswindow=", 0), 0u);
    EXPECT_EQ(h.controls.writes[1].rfind("ipwindow=", 0), 0u);
}

TEST_F(Search, ByAddressSortsAsTextsWithEachAliasBesideItsAddress) {
    setlist({{"x", "10.0.0.12"}, {"y", "10.0.0.1"}, {"z", "10.0.0.100"}});
    EXPECT_EQ(search({"10.0.0.1"}),
              (Pairs{{"y", "10.0.0.1"}, {"z", "10.0.0.100"}, {"x", "10.0.0.12"}}));
}

TEST_F(Search, ByAliasMatchesAnyPartWithExactCase) {
    byalias();
    setlist({{"bob", "1"}, {"JimBob", "2"}, {"BOB", "3"}, {"Bobby", "4"}, {"Bob", "5"}});
    EXPECT_EQ(search({"Bob"}), (Pairs{{"Bob", "5"}, {"Bobby", "4"}, {"JimBob", "2"}}));
    EXPECT_EQ(h.dialogs.asked,
              (std::vector<std::pair<std::string, std::string>>{{aliasprompt, aliastitle}}));
}

TEST_F(Search, ByAliasSortsUpperCaseFirst) {
    byalias();
    setlist({{"bob", "1"}, {"Rob", "2"}, {"Bob", "3"}});
    EXPECT_EQ(search({"ob"}), (Pairs{{"Bob", "3"}, {"Rob", "2"}, {"bob", "1"}}));
}

TEST_F(Search, AliasWithTwoAddressesComesOutInTheSortsOrder) {
    // Equal keys leave the sort in the order its partitioning gives: here exchanged.
    byalias();
    setlist({{"Kit", "1.1.1.1"}, {"Kit", "2.2.2.2"}});
    EXPECT_EQ(search({"Kit"}), (Pairs{{"Kit", "2.2.2.2"}, {"Kit", "1.1.1.1"}}));
    // A pair listed twice is found twice.
    setlist({{"Ann", "3.3.3.3"}, {"Ann", "3.3.3.3"}});
    EXPECT_EQ(search({"Ann"}).size(), 2u);
}

struct EntryCase : testing::NamedCase {
    bool byalias;
    std::string entry;
    bool accepted;
};

class SearchEntry : public Search, public ::testing::WithParamInterface<EntryCase> {};

// A refused entry brings the mode's message and the same dialog again, until one passes.
TEST_P(SearchEntry, ChecksTheEntryAtItsBounds) {
    const EntryCase& c = GetParam();
    if (c.byalias) {
        byalias();
    }
    setlist({{"a", "1.1.1.1"}});
    // A refused entry needs a second answer that passes in the same mode, or the search could not
    // end. Both fallbacks also match the one listed pair.
    const std::string fallback = c.byalias ? "a" : "1.1";
    search(c.accepted ? std::deque<std::string>{c.entry}
                      : std::deque<std::string>{c.entry, fallback});
    const std::vector<std::string> refusal{c.byalias ? aliasrefusal : iprefusal};
    EXPECT_EQ(h.dialogs.messages, c.accepted ? std::vector<std::string>{} : refusal);
    EXPECT_EQ(h.dialogs.asked.size(), c.accepted ? 1u : 2u);
    if (h.dialogs.asked.size() == 2) {
        EXPECT_EQ(h.dialogs.asked[0], h.dialogs.asked[1]);
    }
}

// An address entry passes with at least one full stop and no more than 15 characters; its digits
// are not checked, so ab.cd passes. An alias entry passes with 1 to 15 characters. A cancelled
// dialog is scripted as an empty entry, which is refused in both modes, so the dialog comes again.
INSTANTIATE_TEST_SUITE_P(
    Checks, SearchEntry,
    ::testing::Values(EntryCase{{"AddressWithoutFullStop"}, false, "10", false},
                      EntryCase{{"AddressFullStopAlone"}, false, ".", true},
                      EntryCase{{"AddressLettersWithFullStop"}, false, "ab.cd", true},
                      EntryCase{{"AddressOfFifteen"}, false, "255.255.255.255", true},
                      EntryCase{{"AddressOfSixteen"}, false, "255.255.255.2555", false},
                      EntryCase{{"AddressCancelled"}, false, "", false},
                      EntryCase{{"AliasOfOne"}, true, "x", true},
                      EntryCase{{"AliasOfFifteen"}, true, std::string(15, 'x'), true},
                      EntryCase{{"AliasOfSixteen"}, true, std::string(16, 'x'), false},
                      EntryCase{{"AliasCancelled"}, true, "", false}),
    testing::casename);

TEST_F(Search, NothingFoundEmptiesBothBoxesAndSaysWhat) {
    setlist({{"a", "10.1.1.1"}, {"", ""}});
    h.controls.lists[ListBox::aliaswindow] = "old\r\n";
    EXPECT_EQ(search({"10.9"}), Pairs{});
    EXPECT_EQ(h.controls.lists[ListBox::aliaswindow], "");
    EXPECT_EQ(h.controls.lists[ListBox::ipwindow], "");
    EXPECT_EQ(h.controls.indicator, "Value: 10.9 NOT FOUND IN IP LIST");
}

TEST_F(Search, EmptyListStillAsksAndFindsNothing) {
    setlist({});
    // The first entry has no full stop and is refused even though there is nothing to search; the
    // indicator names the second, accepted one.
    EXPECT_EQ(search({"10", "1.2"}), Pairs{});
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{iprefusal});
    EXPECT_EQ(h.controls.indicator, "Value: 1.2 NOT FOUND IN IP LIST");
}

TEST_F(Search, LeavesTheListAndTheWorkspaceAsTheyWere) {
    setlist({{"b", "2.2.2.2"}, {"a", "2.1.1.1"}});
    const StringSequence aliases = testing::state(w).listaliases;
    const StringSequence addresses = testing::state(w).listips;
    search({"2."});
    byalias();
    search({"a"});
    EXPECT_EQ(testing::state(w).listaliases, aliases);
    EXPECT_EQ(testing::state(w).listips, addresses);
    EXPECT_EQ(testing::state(w).listcount, 2);
    EXPECT_TRUE(h.controls.option2);
    w.displayiplist();
    EXPECT_EQ(h.controls.lists[ListBox::aliaswindow], "b\r\na\r\n");
}

TEST_F(Search, WithNeitherOptionSelectedAsksNothing) {
    h.controls.option1 = false;
    setlist({{"a", "1.1.1.1"}});
    EXPECT_EQ(search({}), Pairs{});
    // The entry stays empty when nothing is asked, which leaves two spaces in a row in the text.
    EXPECT_EQ(h.controls.indicator, "Value:  NOT FOUND IN IP LIST");
}

}  // namespace
}  // namespace logutil
