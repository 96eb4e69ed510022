#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "runtime/codepage.hpp"

namespace logutil {

// The texts of the workspace (aliases, addresses, search entries) are 8-bit text in the program's
// own code page, Windows-1252, whatever the desktop's locale: one byte is one character, both
// ways, so every byte of a coloured name stays visible and no two names show alike. Paths are not
// such texts; they keep the file system's encoding.

// The character of one byte, from the one table both fronts show bytes with.
constexpr char16_t codepagecharacter(unsigned char byte) {
    return static_cast<char16_t>(codepagecodepoint(byte));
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
        for (std::size_t k = 0; k < codepagehighcodepoints.size(); ++k) {
            if (codepagehighcodepoints[k] == c) {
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
