#pragma once

#include <QString>
#include <array>
#include <string>
#include <string_view>

namespace logutil {

// The texts of the workspace (aliases, addresses, search entries) are 8-bit text in the program's
// own code page, Windows-1252, whatever the desktop's locale: one byte is one character, both
// ways, so every byte of a coloured name stays visible and no two names show alike. Paths are not
// such texts; they keep the file system's encoding.
//
// Only QtCore is used here, so the command line program shows a byte as the window does.

// The characters of bytes 0x80 to 0x9F. The five bytes Windows-1252 leaves undefined stand for the
// control characters of the same number, so that every byte maps to a character and back.
inline constexpr std::array<char16_t, 32> codepagehighcharacters = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178'};

// The character of one byte. Bytes below 0x80 are ASCII and those from 0xA0 on are Latin-1.
constexpr char16_t codepagecharacter(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? codepagehighcharacters[byte - 0x80] : char16_t{byte};
}

inline QString fromcodepage(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes) {
        *out++ = QChar(codepagecharacter(static_cast<unsigned char>(byte)));
    }
    return text;
}

// The bytes of a text typed or pasted by the user. A character the code page lacks becomes '?',
// one for each character (a pair of surrogates is one), as Windows converts such text.
inline std::string tocodepage(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            bytes += static_cast<char>(c);
            continue;
        }
        char byte = '?';
        for (std::size_t k = 0; k < codepagehighcharacters.size(); ++k) {
            if (codepagehighcharacters[k] == c) {
                byte = static_cast<char>(0x80 + k);
                break;
            }
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        }
        bytes += byte;
    }
    return bytes;
}

}  // namespace logutil
