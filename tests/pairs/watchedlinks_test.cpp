/*
 * Checks how a watched alias or host is found for a pair, directly or through aliases that share a
 * host. The tests set a list and the watched names, then ask with match; see adds pairs later, and
 * these stay when the list is replaced. The hop count is the number of shared hosts crossed, with
 * 0 for the watched name itself. The last test makes random sightings and compares the answers
 * with a reference worked out afresh from a plain vector of all the pairs.
 */
#include "pairs/watchedlinks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/linkedreference.hpp"
#include "support/pairs.hpp"

namespace logutil {
namespace {

using testing::listof;
using testing::Pairs;
using testing::referencelinked;

// Turns a match into one string, so that a single comparison checks the kind, the watched name and
// the hops together, and an absent match can be compared too.
std::string described(const std::optional<WatchedMatch>& match) {
    if (!match) {
        return "none";
    }
    return (match->byaddress ? "address " : "alias ") + match->watched + " at " +
           std::to_string(match->hops);
}

// A list where ann is linked to bob (one host, two ports) and bob to cy (another host).
const Pairs list = {{"ann", "192.0.2.17:27901"},
                    {"bob", "192.0.2.17"},
                    {"bob", "198.51.100.4"},
                    {"cy", "198.51.100.4:27910"},
                    {"", "203.0.113.1"}};

TEST(WatchedLinks, NamesTheWatchedAliasTheNearestLinkedOneAndTheWatchedHost) {
    WatchedLinks links(LinkedLimits{2, {}});
    links.setlist(listof(list));
    links.setwatched({"ann", "zed"}, {"203.0.113.1:80", "10.0.0.1"});
    EXPECT_EQ(described(links.match("ann", "1.1.1.1")), "alias ann at 0");
    EXPECT_EQ(described(links.match("bob", "1.1.1.1")), "alias ann at 1");
    EXPECT_EQ(described(links.match("cy", "1.1.1.1")), "alias ann at 2");
    EXPECT_EQ(described(links.match("dan", "10.0.0.1:27910")), "address 10.0.0.1 at 0");
    // The watched address has port 80 and the pair has none: hosts are compared without ports, but
    // the answer repeats the address as it was given to setwatched.
    EXPECT_EQ(described(links.match("dan", "203.0.113.1")), "address 203.0.113.1:80 at 0");
    EXPECT_EQ(described(links.match("dan", "10.0.0.10")), "none");
    EXPECT_EQ(described(links.match("", "1.1.1.1")), "none");
}

TEST(WatchedLinks, APairSeenLinksAsAListPairDoesAndStaysWhenTheListIsReadAgain) {
    WatchedLinks links(LinkedLimits{1, {}});
    links.setlist(listof(list));
    links.setwatched({"cy"}, {});
    EXPECT_EQ(described(links.match("ann", "1.1.1.1")), "none") << "two hops away";
    // The result tells whether the pair was new: the same pair again gives false, and the count at
    // the end of the test stays at 2.
    EXPECT_TRUE(links.see("cy", "10.9.9.9:1"));
    EXPECT_FALSE(links.see("cy", "10.9.9.9:1"));
    EXPECT_TRUE(links.see("eve", "10.9.9.9:2"));
    // The ports 1 and 2 differ, but the host is the same, so eve is one hop from cy.
    EXPECT_EQ(described(links.match("eve", "10.9.9.9:2")), "alias cy at 1");
    links.setlist(PairList());
    EXPECT_EQ(described(links.match("eve", "10.9.9.9:2")), "alias cy at 1");
    EXPECT_EQ(described(links.match("bob", "1.1.1.1")), "none") << "bob was the list's";
    EXPECT_EQ(links.seen().count, 2);
}

TEST(WatchedLinks, AHostThatPassesTheSharedLimitLeadsNowhereFromThen) {
    WatchedLinks links(LinkedLimits{{}, 2});
    links.setlist(listof({{"ann", "10.0.0.1"}, {"bob", "10.0.0.1"}}));
    links.setwatched({"ann"}, {});
    EXPECT_EQ(described(links.match("bob", "1.1.1.1")), "alias ann at 1");
    links.see("cy", "10.0.0.1:5");
    EXPECT_EQ(described(links.match("bob", "1.1.1.1")), "none");
}

// Pairs seen one by one among a list, against the links the reference finds over all of them,
// whatever order the sightings and the questions come in.
TEST(WatchedLinks, AgreesWithLinkedOverTheListAndEveryPairSeen) {
    // A fixed seed makes a failing round and step come out the same on the next run.
    std::mt19937 random(35);
    for (int round = 0; round < 40; ++round) {
        const auto pick = [&](int n) {
            return static_cast<int>(random() % static_cast<unsigned>(n));
        };
        // Twelve aliases and ten hosts are few enough for chance to make many shared hosts and
        // repeated pairs.
        const auto alias = [&] { return std::string(1, static_cast<char>('a' + pick(12))); };
        const auto address = [&] {
            return "10.0.0." + std::to_string(pick(10)) +
                   (pick(2) == 0 ? "" : ":" + std::to_string(pick(3)));
        };
        Pairs all;
        for (int i = pick(15); i > 0; --i) {
            all.emplace_back(alias(), address());
        }
        // Hops are unlimited in about a third of the rounds and otherwise 0 to 2; sharing is
        // unlimited in about half and otherwise 1 to 3.
        const LinkedLimits limits{
            pick(3) == 0 ? std::nullopt : std::optional<std::int32_t>(pick(3)),
            pick(2) == 0 ? std::nullopt : std::optional<std::int32_t>(1 + pick(3))};
        WatchedLinks links(limits);
        links.setlist(listof(all));
        const std::vector<std::string> watched = {alias(), alias()};
        links.setwatched(watched, {});
        for (int step = 0; step < 30; ++step) {
            const std::string a = alias();
            const std::string b = address();
            links.see(a, b);
            all.emplace_back(a, b);
            const std::string asked = alias();
            std::optional<std::int32_t> nearest;
            std::string of;
            for (const std::string& w : watched) {
                for (const auto& [hop, linkedalias, linkedaddress] :
                     referencelinked(all, LinkedStart::alias, w, limits.hops, limits.sharedlimit)) {
                    // The strict comparison leaves a tie with the alias that comes first in
                    // watched, and match has to settle it the same way.
                    if (linkedalias == asked && (!nearest || hop < *nearest)) {
                        nearest = hop;
                        of = w;
                    }
                }
                // A watched alias is 0 hops from itself even when no pair holds it, so this does
                // not depend on what the reference returns.
                if (w == asked && (!nearest || *nearest > 0)) {
                    nearest = 0;
                    of = w;
                }
            }
            const auto match = links.match(asked, "1.1.1.1");
            ASSERT_EQ(match.has_value(), nearest.has_value())
                << "round " << round << " step " << step;
            if (match) {
                EXPECT_EQ(match->hops, *nearest) << "round " << round << " step " << step;
                EXPECT_EQ(match->watched, of);
            }
        }
    }
}

}  // namespace
}  // namespace logutil
