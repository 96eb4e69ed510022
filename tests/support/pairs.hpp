#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pairs/pairlist.hpp"
#include "pairs/stringsequence.hpp"

namespace logutil::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a pair list, slots 0 to count - 1.
inline Pairs pairsof(const PairList& list) {
    Pairs pairs;
    for (std::int32_t i = 0; i < list.count; ++i) {
        pairs.emplace_back(list.aliases[i], list.addresses[i]);
    }
    return pairs;
}

// Fills a pair list as the loads leave it: the pairs, then one empty spare slot.
inline void setpairs(StringSequence& aliases, StringSequence& addresses, std::int32_t& count,
                     const Pairs& pairs) {
    aliases.clear();
    addresses.clear();
    for (const auto& [alias, address] : pairs) {
        aliases.push_back(alias);
        addresses.push_back(address);
    }
    aliases.push_back({});
    addresses.push_back({});
    count = static_cast<std::int32_t>(pairs.size());
}

// A pair list of the pairs, each slot a pair.
inline PairList listof(const Pairs& pairs) {
    PairList list;
    for (const auto& [alias, address] : pairs) {
        list.aliases.push_back(alias);
        list.addresses.push_back(address);
    }
    list.count = slotcount(list.aliases);
    return list;
}

// A server log line recording a player connecting; the first 19 characters are a time and a word.
inline std::string connectline(const std::string& alias, const std::string& address) {
    return "[21:03:09] Server: (" + alias + " connected from " + address + ")";
}

}  // namespace logutil::testing
