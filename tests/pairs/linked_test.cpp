/*
 * Checks the search that leads from a starting alias or address, over hosts in common, to further
 * aliases and their pairs. A table of named cases holds both linked and the plain reference search
 * to results written out by hand, so that the reference can then judge linked on random lists
 * where no result is written. Aliases are joined by host, not by whole address, so ports matter
 * only where a text after the colon is no port. A separate test looks at where the texts of a
 * result are stored.
 */
#include "pairs/linked.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/linkedreference.hpp"
#include "support/pairs.hpp"

namespace logutil {
namespace {

using testing::LinkedPair;
using testing::linkedpairsof;
using testing::listof;
using testing::Pairs;
using testing::referencelinked;

// The base is the first part of the aggregate, so each row opens with its name in braces of its
// own and the fields follow in the order declared here. Moving a field means changing every row.
struct LinkedCase : testing::NamedCase {
    // In no particular order, and repeats are allowed. A pair with an empty alias or address may
    // stand here too, but it links nothing and is missing from the result: quin, whose one address
    // is empty, is not found at all.
    Pairs pairs;
    LinkedStart from;
    std::string start;
    // The hop limit comes first, then the shared limit. Empty braces give no number for that one,
    // so {1, {}} bounds the hops alone and {{}, 2} the sharing alone.
    LinkedLimits limits;
    // The order counts as well as the content: by hop, then alias, then address, with texts
    // compared as unsigned bytes. So Zed comes before "a, b", and an alias starting with the byte
    // e9 comes after one starting with x.
    std::vector<LinkedPair> expected;
};

class Linked : public ::testing::TestWithParam<LinkedCase> {};

TEST_P(Linked, FindsEveryPairOfTheLinkedAliasesInOrderOfHopAliasAndAddress) {
    const LinkedCase& c = GetParam();
    EXPECT_EQ(linkedpairsof(linked(listof(c.pairs), c.from, c.start, c.limits)), c.expected);
    // If this check fails alone, the fault lies in the reference or in the written result, not in
    // linked.
    EXPECT_EQ(referencelinked(c.pairs, c.from, c.start, c.limits.hops, c.limits.sharedlimit),
              c.expected)
        << "the reference agrees";
}

// A player on three ports of one connection and then on another, and a stranger.
const Pairs chain{{"dave", "203.0.113.9"},      {"bob", "192.0.2.17:27910"},
                  {"ann", "192.0.2.17:27901"},  {"bob", "198.51.100.4"},
                  {"cy", "198.51.100.4:27901"}, {"ann", "192.0.2.17"},
                  {"cy", "192.0.2.17:123456"}};
const std::vector<LinkedPair> wholechain{
    {0, "ann", "192.0.2.17"},   {0, "ann", "192.0.2.17:27901"}, {1, "bob", "192.0.2.17:27910"},
    {1, "bob", "198.51.100.4"}, {2, "cy", "192.0.2.17:123456"}, {2, "cy", "198.51.100.4:27901"}};

// Three aliases on one café's connection, one of whom also plays from home.
const Pairs cafe{{"eve", "10.0.0.1:1"},
                 {"fay", "10.0.0.1:2"},
                 {"gus", "10.0.0.1"},
                 {"gus", "172.16.0.5"},
                 {"hal", "172.16.0.5:9"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Linked,
    ::testing::Values(
        LinkedCase{{"ChainOverPorts"}, chain, LinkedStart::alias, "ann", {}, wholechain},
        LinkedCase{{"HopLimitStopsAfterItsHop"},
                   chain,
                   LinkedStart::alias,
                   "ann",
                   {1, {}},
                   {{0, "ann", "192.0.2.17"},
                    {0, "ann", "192.0.2.17:27901"},
                    {1, "bob", "192.0.2.17:27910"},
                    {1, "bob", "198.51.100.4"}}},
        LinkedCase{{"HopsZeroIsTheStartAlone"},
                   chain,
                   LinkedStart::alias,
                   "bob",
                   {0, {}},
                   {{0, "bob", "192.0.2.17:27910"}, {0, "bob", "198.51.100.4"}}},
        LinkedCase{{"AddressStartTakesEveryAliasOfItsHost"},
                   chain,
                   LinkedStart::address,
                   "192.0.2.17:5",
                   {0, {}},
                   {{0, "ann", "192.0.2.17"},
                    {0, "ann", "192.0.2.17:27901"},
                    {0, "bob", "192.0.2.17:27910"},
                    {0, "bob", "198.51.100.4"}}},
        LinkedCase{{"SharedHostPassedOver"},
                   cafe,
                   LinkedStart::alias,
                   "hal",
                   {{}, 2},
                   {{0, "hal", "172.16.0.5:9"}, {1, "gus", "10.0.0.1"}, {1, "gus", "172.16.0.5"}}},
        LinkedCase{{"SharedHostAtTheLimitLeadsOn"},
                   cafe,
                   LinkedStart::alias,
                   "hal",
                   {{}, 3},
                   {{0, "hal", "172.16.0.5:9"},
                    {1, "gus", "10.0.0.1"},
                    {1, "gus", "172.16.0.5"},
                    {2, "eve", "10.0.0.1:1"},
                    {2, "fay", "10.0.0.1:2"}}},
        LinkedCase{{"AddressStartOnASharedHostIsNotPassedOver"},
                   cafe,
                   LinkedStart::address,
                   "10.0.0.1",
                   {{}, 2},
                   {{0, "eve", "10.0.0.1:1"},
                    {0, "fay", "10.0.0.1:2"},
                    {0, "gus", "10.0.0.1"},
                    {0, "gus", "172.16.0.5"},
                    {1, "hal", "172.16.0.5:9"}}},
        LinkedCase{{"SharedLimitZeroKeepsTheStartsOwnPairs"},
                   cafe,
                   LinkedStart::alias,
                   "gus",
                   {{}, 0},
                   {{0, "gus", "10.0.0.1"}, {0, "gus", "172.16.0.5"}}},
        LinkedCase{{"AliasThatIsAnAddressTextIsNoHost"},
                   {{"10.0.0.7", "192.0.2.1"}, {"ivy", "10.0.0.7"}, {"jo", "192.0.2.1:4"}},
                   LinkedStart::address,
                   "10.0.0.7",
                   {},
                   {{0, "ivy", "10.0.0.7"}}},
        LinkedCase{{"AliasStartThatIsAnAddressText"},
                   {{"10.0.0.7", "192.0.2.1"}, {"ivy", "10.0.0.7"}, {"jo", "192.0.2.1:4"}},
                   LinkedStart::alias,
                   "10.0.0.7",
                   {},
                   {{0, "10.0.0.7", "192.0.2.1"}, {1, "jo", "192.0.2.1:4"}}},
        LinkedCase{{"NamesWithCommasAndHighBytesByTheirBytes"},
                   {{"b,c", "1.1.1.1"},
                    {"\xe9t\xe9", "1.1.1.1:7"},
                    {"a, b", "2.2.2.2"},
                    {"Zed", "1.1.1.1"},
                    {"b,c", "2.2.2.2"},
                    {std::string(20, 'x') + ",", "1.1.1.1"}},
                   LinkedStart::alias,
                   "b,c",
                   {},
                   {{0, "b,c", "1.1.1.1"},
                    {0, "b,c", "2.2.2.2"},
                    {1, "Zed", "1.1.1.1"},
                    {1, "a, b", "2.2.2.2"},
                    {1, std::string(20, 'x') + ",", "1.1.1.1"},
                    {1, "\xe9t\xe9", "1.1.1.1:7"}}},
        LinkedCase{{"LongHostsAndAliasesCompareByTheirBytes"},
                   {{"kim", "host-17.example.net:27910"},
                    {std::string(16, 'k'), "host-17.example.net"},
                    {std::string(17, 'k'), "host-18.example.net"},
                    {"kim", "10.9.9.9:1"},
                    {"lou", "10.9.9.9"}},
                   LinkedStart::alias,
                   "kim",
                   {},
                   {{0, "kim", "10.9.9.9:1"},
                    {0, "kim", "host-17.example.net:27910"},
                    {1, std::string(16, 'k'), "host-17.example.net"},
                    {1, "lou", "10.9.9.9"}}},
        LinkedCase{{"EachDistinctPairOnce"},
                   {{"mo", "1.1.1.1"}, {"mo", "1.1.1.1"}, {"ned", "1.1.1.1:2"}, {"mo", "1.1.1.1"}},
                   LinkedStart::alias,
                   "mo",
                   {},
                   {{0, "mo", "1.1.1.1"}, {1, "ned", "1.1.1.1:2"}}},
        LinkedCase{{"IncompletePairsTakeNoPart"},
                   {{"oz", "1.1.1.1"},
                    {"", "1.1.1.1"},
                    {"", "3.3.3.3"},
                    {"pat", "3.3.3.3"},
                    {"oz", ""},
                    {"pat", "1.1.1.1:1"}},
                   LinkedStart::alias,
                   "oz",
                   {},
                   {{0, "oz", "1.1.1.1"}, {1, "pat", "1.1.1.1:1"}, {1, "pat", "3.3.3.3"}}},
        LinkedCase{{"IPv6HostsAreWholeAddressesAndBracketsCarryThePort"},
                   {{"ann", "2001:db8::1"},
                    {"bob", "2001:db8::2"},
                    {"cy", "[2001:db8::1]:27910"},
                    {"dan", "[2001:db8::2]"}},
                   LinkedStart::alias,
                   "ann",
                   {},
                   {{0, "ann", "2001:db8::1"}, {1, "cy", "[2001:db8::1]:27910"}}},
        LinkedCase{{"AliasNotFound"}, chain, LinkedStart::alias, "Ann", {}, {}},
        LinkedCase{{"AliasOnlyInAnIncompletePair"},
                   {{"quin", ""}, {"ray", "1.1.1.1"}},
                   LinkedStart::alias,
                   "quin",
                   {},
                   {}},
        LinkedCase{{"AddressNotFound"}, chain, LinkedStart::address, "192.0.2.1", {}, {}},
        LinkedCase{{"EmptyList"}, {}, LinkedStart::address, "192.0.2.17", {}, {}}),
    testing::casename);

TEST(LinkedPairs, ShareTheListsTexts) {
    // Long on purpose, since a text short enough to be held inside its own slot would show nothing
    // about sharing.
    const std::string longalias(30, 's');
    const PairList list = listof({{"sam", "1.1.1.1"}, {longalias, "1.1.1.1:3"}});
    const LinkedPairs found = linked(list, LinkedStart::alias, "sam");
    // An assertion that ends the test, because the next line reads index 1.
    ASSERT_EQ(found.pairs.count, 2);
    // Compares the addresses of the bytes, not the texts: an equal copy would fail. The long alias
    // has index 1 on both sides, as sam is at hop 0 and sorts before it.
    EXPECT_EQ(found.pairs.aliases[1].data(), list.aliases[1].data());
}

// Small lists drawn from few aliases and hosts, so that chains, shared hosts and repeats are
// common, against the reference under every kind of limit.
TEST(LinkedPairs, AgreeWithAPlainBreadthFirstSearch) {
    // The fixed seed makes a build draw the same lists on every run, so the round number is enough
    // to find a failure again. One more or one fewer draw changes all the rounds after it.
    std::mt19937 random(29);
    // Gives 0 to n - 1; n must not be 0.
    const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    // Holds an empty alias for incomplete pairs, two that differ only in case, and one that reads
    // like an address of a host below, which must not link as one.
    const std::vector<std::string> aliases{
        "",  "a",         "b", "c,d", "\xe9", "Ab", "ab", "e f", std::string(18, 'g'),
        "h", "1.2.3.4:5", "i"};
    // An IPv6 host that gets a suffix below becomes a different whole address, as its last group
    // is never taken for a port.
    const std::vector<std::string> hosts{"",  "1.2.3.4",     "1.2.3.5",           "10.0.0.1",
                                         "x", "2001:db8::1", std::string(17, 'h')};
    for (int round = 0; round < 400; ++round) {
        Pairs pairs;
        // From 0 to 29 pairs, so empty lists come up too.
        const std::uint32_t size = below(30);
        for (std::uint32_t i = 0; i < size; ++i) {
            std::string address = hosts[below(static_cast<std::uint32_t>(hosts.size()))];
            // A third of the addresses get a suffix. A third of those get 123456, which is too
            // long for a port and so makes another host; the rest get 0 to 99, which leaves the
            // host as it was.
            if (below(3) == 0) {
                address += ":" + std::to_string(below(3) == 0 ? 123456 : below(100));
            }
            pairs.emplace_back(aliases[below(static_cast<std::uint32_t>(aliases.size()))], address);
        }
        const LinkedStart from = below(2) == 0 ? LinkedStart::alias : LinkedStart::address;
        // Drawn from the same texts as the pairs, so that many starts are found, though a small
        // list may lack the one drawn. Half of the address starts carry a port, which must not
        // matter where the host takes one.
        const std::string start =
            from == LinkedStart::alias
                ? aliases[below(static_cast<std::uint32_t>(aliases.size()))]
                : hosts[below(static_cast<std::uint32_t>(hosts.size()))] + (below(2) ? ":7" : "");
        // Each limit is set in about half of the rounds, independently, to 0 to 3, so rounds with
        // both, either and neither occur.
        LinkedLimits limits;
        if (below(2) == 0) {
            limits.hops = static_cast<std::int32_t>(below(4));
        }
        if (below(2) == 0) {
            limits.sharedlimit = static_cast<std::int32_t>(below(4));
        }
        // Stops at the first round that differs, in order or in content.
        ASSERT_EQ(linkedpairsof(linked(listof(pairs), from, start, limits)),
                  referencelinked(pairs, from, start, limits.hops, limits.sharedlimit))
            << "round " << round;
    }
}

}  // namespace
}  // namespace logutil
