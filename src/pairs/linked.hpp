#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pairs/pairlist.hpp"

namespace logutil {

// What the aliases at hop 0 are: the alias given, or every alias that used the host of the
// address given.
enum class LinkedStart { alias, address };

struct LinkedLimits {
    // The last hop reached; none goes on until nothing new is reached.
    std::optional<std::int32_t> hops;
    // A host used by more distinct aliases than this (a LAN party, a shared connection) leads
    // nowhere, but for the host an address start names.
    std::optional<std::int32_t> sharedlimit;
};

struct LinkedPairs {
    // The pairs, each distinct pair once, ordered by hop, then alias, then address; they share
    // the list's texts.
    PairList pairs;
    // The hop of each pair's alias.
    std::vector<std::int32_t> hops;
};

// The aliases linked to a start through the hosts they used (hostof), and every pair of them.
// From the aliases at hop k, every host they used leads to every alias that used it, and those
// not reached before are at hop k + 1. Only pairs with both an alias and an address take part;
// texts compare byte for byte. Nothing found when the start is in no such pair. The index is
// built for the call in time linear in the list's pairs.
LinkedPairs linked(const PairList& list, LinkedStart from, std::string_view start,
                   const LinkedLimits& limits = {});

}  // namespace logutil
