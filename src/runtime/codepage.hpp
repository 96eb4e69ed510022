#pragma once

#include <array>

namespace logutil {

// The texts of the workspace are 8-bit text in the program's own code page, Windows-1252,
// whatever the machine's locale: one byte is one character. Both fronts show a byte through this
// one table, so a name reads the same in the window and in the command line's output.

// The characters of bytes 0x80 to 0x9F. The five bytes Windows-1252 leaves undefined stand for the
// control characters of the same number, so that every byte maps to a character and back.
inline constexpr std::array<char32_t, 32> codepagehighcodepoints = {
    U'\u20AC', U'\u0081', U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
    U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', U'\u008D', U'\u017D', U'\u008F',
    U'\u0090', U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
    U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', U'\u009D', U'\u017E', U'\u0178'};

// The character of one byte. Bytes below 0x80 are ASCII and those from 0xA0 on are Latin-1.
constexpr char32_t codepagecodepoint(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? codepagehighcodepoints[byte - 0x80] : char32_t{byte};
}

}  // namespace logutil
