#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace logutil::testing {

// The characters of text from position start on (counting from 1), at most length of them, as the
// program's description takes a part of a text. A length below 0 gives the empty text, as does a
// start past the end.
inline std::string midtext(std::string_view text, std::int32_t start, std::int32_t length) {
    const std::size_t from = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
    if (length <= 0 || from >= text.size()) {
        return {};
    }
    return std::string(text.substr(from, static_cast<std::size_t>(length)));
}

}  // namespace logutil::testing
