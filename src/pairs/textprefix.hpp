#pragma once

#include <cstdint>
#include <string_view>

#include "pairs/stringsequence.hpp"

namespace logutil {

// The first eight bytes of a text as a number whose order is that of the texts' bytes; a text
// shorter than that counts as followed by zero bytes.
inline std::uint64_t prefixof(std::string_view text) {
    if (text.size() >= 8) {
        return TextSlot::bigendian(reinterpret_cast<const unsigned char*>(text.data()));
    }
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        prefix |= std::uint64_t{static_cast<unsigned char>(text[i])} << (56 - 8 * i);
    }
    return prefix;
}

}  // namespace logutil
