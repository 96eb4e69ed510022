#include "runtime/text.hpp"

#include <algorithm>

namespace logutil {

std::int32_t findtext(std::int32_t start, std::string_view within, std::string_view what) {
    const std::size_t from = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
    if (from > within.size()) {
        return 0;
    }
    const std::size_t at = within.find(what, from);
    return at == std::string_view::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

std::int32_t textlength(std::string_view text) {
    return static_cast<std::int32_t>(text.size());
}

int comparetext(std::string_view a, std::string_view b) {
    // char_traits<char> orders bytes as unsigned char, which is the order of character codes.
    const int order = a.compare(b);
    return (order > 0) - (order < 0);
}

}  // namespace logutil
