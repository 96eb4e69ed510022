#pragma once

#include <cstdint>
#include <string_view>

// Texts are 8-bit: bytes as read, compared as unsigned character codes. Positions count from 1.
namespace logutil {

// Position of the first occurrence of what in within at or after start; 0 when there is none.
std::int32_t findtext(std::int32_t start, std::string_view within, std::string_view what);

std::int32_t textlength(std::string_view text);

// -1, 0 or 1 as a sorts before, equals or sorts after b; a proper prefix sorts first.
int comparetext(std::string_view a, std::string_view b);

}  // namespace logutil
