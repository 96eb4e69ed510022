/*
 * A breadth-first search that spreads from alias to alias through the hosts they share, giving
 * each alias reached the fewest hops it takes. The result is a vector of hop, alias and address;
 * the program's own result is turned into that same shape, slot by slot, so that a test can
 * compare the two directly.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pairs/host.hpp"
#include "pairs/linked.hpp"

// Linked aliases the plain way, written apart from the program: hop by hop, each hop a look at
// every pair, for the tests to compare against.
namespace logutil::testing {

// One linked pair: its hop, alias and address.
using LinkedPair = std::tuple<std::int32_t, std::string, std::string>;

// With pairs (a, h1), (b, h1), (b, h2), (c, h2) and start alias a, the hops are a 0, b 1, c 2.
// With hops = 1, c is left out but b still lists h2; with sharedlimit = 1, h1 has two users and
// only a remains.
inline std::vector<LinkedPair> referencelinked(
    const std::vector<std::pair<std::string, std::string>>& pairs, LinkedStart from,
    const std::string& start, std::optional<std::int32_t> hops = {},
    std::optional<std::int32_t> sharedlimit = {}) {
    std::vector<std::pair<std::string, std::string>> complete;
    for (const auto& pair : pairs) {
        if (!pair.first.empty() && !pair.second.empty()) {
            complete.push_back(pair);
        }
    }
    const auto host = [](const std::string& address) { return std::string(hostof(address)); };
    std::map<std::string, std::int32_t> hopof;
    std::set<std::string> hostsdone;
    std::set<std::string> frontier;
    for (const auto& [alias, address] : complete) {
        if (from == LinkedStart::alias ? alias == start : host(address) == host(start)) {
            frontier.insert(alias);
            // Everyone on the starting host is already at hop 0, so it counts as done and
            // sharedlimit never applies to it.
            if (from == LinkedStart::address) {
                hostsdone.insert(host(start));
            }
        }
    }
    for (const std::string& alias : frontier) {
        hopof[alias] = 0;
    }
    for (std::int32_t hop = 0; !frontier.empty() && (!hops || hop < *hops); ++hop) {
        std::set<std::string> hosts;
        for (const auto& [alias, address] : complete) {
            if (frontier.count(alias) != 0 && hostsdone.count(host(address)) == 0) {
                hosts.insert(host(address));
            }
        }
        std::set<std::string> next;
        for (const std::string& h : hosts) {
            // Marked before the limit check, so a host passed over for too many users is not
            // counted again.
            hostsdone.insert(h);
            std::set<std::string> users;
            for (const auto& [alias, address] : complete) {
                if (host(address) == h) {
                    users.insert(alias);
                }
            }
            // Users are distinct aliases, and a host with exactly the limit still links.
            if (sharedlimit && users.size() > static_cast<std::size_t>(*sharedlimit)) {
                continue;
            }
            for (const std::string& alias : users) {
                if (hopof.count(alias) == 0) {
                    next.insert(alias);
                }
            }
        }
        for (const std::string& alias : next) {
            hopof[alias] = hop + 1;
        }
        frontier = next;
    }
    // The set orders by hop, alias, then address and drops repeated pairs.
    std::set<LinkedPair> found;
    for (const auto& [alias, address] : complete) {
        if (const auto it = hopof.find(alias); it != hopof.end()) {
            found.emplace(it->second, alias, address);
        }
    }
    return {found.begin(), found.end()};
}

// The program's result in the same form.
inline std::vector<LinkedPair> linkedpairsof(const LinkedPairs& found) {
    // The program's order is kept, so a comparison checks that too.
    std::vector<LinkedPair> pairs;
    for (std::int32_t i = 0; i < found.pairs.count; ++i) {
        pairs.emplace_back(found.hops[static_cast<std::size_t>(i)], found.pairs.aliases[i],
                           found.pairs.addresses[i]);
    }
    return pairs;
}

}  // namespace logutil::testing
