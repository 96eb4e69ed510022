#pragma once

#include <string>
#include <utility>
#include <vector>

#include "workspace/workspace.hpp"

namespace logutil::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The logged values as pairs, slots 0 to loggedcount - 1.
inline Pairs loggedpairs(const Workspace& w) {
    Pairs pairs;
    for (std::int32_t i = 0; i < w.loggedcount; ++i) {
        pairs.emplace_back(w.loggedaliases[i], w.loggedips[i]);
    }
    return pairs;
}

// The IP list as pairs, slots 0 to listcount - 1.
inline Pairs listpairs(const Workspace& w) {
    Pairs pairs;
    for (std::int32_t i = 0; i < w.listcount; ++i) {
        pairs.emplace_back(w.listaliases[i], w.listips[i]);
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

// A server log line recording a player connecting; the first 19 characters are a time and a word.
inline std::string connectline(const std::string& alias, const std::string& address) {
    return "[21:03:09] Server: (" + alias + " connected from " + address + ")";
}

}  // namespace logutil::testing
