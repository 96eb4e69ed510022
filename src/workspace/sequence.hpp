#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace logutil {

// A sequence of texts whose slots are numbered from 0 to an upper bound, or which has no slots.
using StringSequence = std::vector<std::string>;

// Upper bound n keeping the contents: slots that remain keep their texts, new slots are empty.
inline void setupperbound(StringSequence& sequence, std::int32_t n) {
    sequence.resize(static_cast<std::size_t>(n) + 1);
}

// Upper bound n with every slot empty.
inline void recreate(StringSequence& sequence, std::int32_t n) {
    sequence.assign(static_cast<std::size_t>(n) + 1, std::string());
}

inline std::int32_t slotcount(const StringSequence& sequence) {
    return static_cast<std::int32_t>(sequence.size());
}

}  // namespace logutil
