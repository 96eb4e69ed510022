#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/filerange.hpp"

namespace logutil::testing {

// A ReadAt of bytes in memory, which must outlive it, giving at most most bytes a read: a small
// most makes every read end somewhere new.
inline ReadAt memoryat(std::string_view bytes, std::size_t most = static_cast<std::size_t>(-1)) {
    return [bytes, most](char* buffer, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
        if (offset >= bytes.size()) {
            return 0;
        }
        const std::size_t count =
            std::min({size, most, bytes.size() - static_cast<std::size_t>(offset)});
        std::memcpy(buffer, bytes.data() + offset, count);
        return static_cast<std::ptrdiff_t>(count);
    };
}

}  // namespace logutil::testing
