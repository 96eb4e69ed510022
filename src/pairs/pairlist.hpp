#pragma once

#include <cstdint>
#include <utility>

#include "pairs/stringsequence.hpp"

namespace logutil {

// Alias and address pairs: slot i of both sequences is one pair, for i from 0 to count - 1; any
// slot after those is no pair. Copying one costs nothing (the sequences are shared).
struct PairList {
    StringSequence aliases;
    StringSequence addresses;
    std::int32_t count = 0;

    // The slots of the pairs alone: count of them in both sequences.
    static PairList ofslots(StringSequence aliases, StringSequence addresses) {
        const std::int32_t count = slotcount(aliases);
        return PairList{std::move(aliases), std::move(addresses), count};
    }
};

// Duplicate removal compares the last pair with an empty slot after it, so an empty alias with an
// empty address does not survive it standing alone; beside any other pair, it does.
inline void dropaloneemptypair(PairList& pairs) {
    if (pairs.count == 1 && pairs.aliases[0].empty() && pairs.addresses[0].empty()) {
        pairs = PairList();
    }
}

}  // namespace logutil
