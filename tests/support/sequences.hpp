#pragma once

#include <cstddef>
#include <cstdint>

#include "pairs/stringsequence.hpp"

namespace logutil::testing {

// Upper bound n with every slot empty, as the program's description recreates a sequence.
inline void recreate(StringSequence& sequence, std::int32_t n) {
    sequence.clear();
    sequence.resize(static_cast<std::size_t>(n) + 1);
}

// Exchanges the texts of two slots by exchanging the slots.
inline void exchange(StringSequence& texts, std::size_t a, std::size_t b) {
    TextSlot* array = texts.mutableslots();
    const TextSlot t = array[a];
    array[a] = array[b];
    array[b] = t;
}

}  // namespace logutil::testing
