#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace logutil {

// The first eight bytes of a text as a number whose order is that of the texts' bytes; a text
// shorter than that counts as followed by zero bytes.
inline std::uint64_t prefixof(std::string_view text) {
    if (text.size() >= 8) {
        std::uint64_t v;
        std::memcpy(&v, text.data(), 8);
        if constexpr (std::endian::native == std::endian::little) {
            v = ((v & 0x00ff00ff00ff00ffULL) << 8) | ((v >> 8) & 0x00ff00ff00ff00ffULL);
            v = ((v & 0x0000ffff0000ffffULL) << 16) | ((v >> 16) & 0x0000ffff0000ffffULL);
            v = (v << 32) | (v >> 32);
        }
        return v;
    }
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        prefix |= std::uint64_t{static_cast<unsigned char>(text[i])} << (56 - 8 * i);
    }
    return prefix;
}

}  // namespace logutil
