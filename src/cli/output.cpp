/*
 * Turns pairs, or the hosts in their addresses, into text and writes it to a stream. The writers
 * gather output in one string and hand it to flush whenever it reaches about a megabyte, and once
 * more at the end. A failed write does not stop them: they go on to the last pair and then return
 * false, while the first system error is kept in writeerror for finish to report. The append
 * functions work byte by byte, so a text may be cut anywhere and escaped in slices with the same
 * result.
 */
#include "cli/output.hpp"

#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <unordered_set>

#include "cli/subnet.hpp"
#include "files/iplistfile.hpp"
#include "pairs/host.hpp"
#include "runtime/codepage.hpp"

namespace logutil::cli {

namespace {

// Covers code points below 0x10000 only, three bytes at most, which is enough for the characters
// of Windows-1252. The euro sign, 0x20AC, becomes E2 82 AC: the top 4 bits, then two groups of 6.
void appendutf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

void appendtsv(std::string& out, std::string_view bytes, bool escaped) {
    for (const char c : bytes) {
        switch (c) {
            // These four are handled before escaped is looked at, so a TAB is \t in either mode;
            // appendescaped alone would write it as \x09. A backslash is doubled here once and
            // does not get to the default branch.
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (escaped) {
                    appendescaped(out, {&c, 1});
                } else {
                    out += c;
                }
        }
    }
}

bool isterminal(std::FILE* out) {
#if defined(_WIN32)
    return _isatty(_fileno(out)) != 0;
#else
    return isatty(fileno(out)) != 0;
#endif
}

namespace {

// Written out in pieces of about this size, so that a long result needs no second copy.
constexpr std::size_t chunk = std::size_t{1} << 20;

// The system's reason of the first write of the results that failed, 0 while none has.
int writeerror = 0;

// Empties the text even when the write fails, so that the buffer stays small while the caller goes
// on. An empty text counts as written, since 0 of 0 bytes went out. Only the first failure's errno
// is kept, and it is not reset later.
bool flush(std::FILE* out, std::string& text) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (!written && writeerror == 0) {
        writeerror = errno;
    }
    text.clear();
    return written;
}

}  // namespace

int firstwriteerror() {
    return writeerror;
}

// The match is exact and case counts: "JSON" gives nothing.
std::optional<Format> formatnamed(std::string_view name) {
    if (name == "list") {
        return Format::list;
    }
    if (name == "tsv") {
        return Format::tsv;
    }
    if (name == "json") {
        return Format::json;
    }
    if (name == "hosts") {
        return Format::hosts;
    }
    if (name == "addip") {
        return Format::addip;
    }
    return std::nullopt;
}

std::optional<Escape> escapenamed(std::string_view name) {
    if (name == "auto") {
        return Escape::automatic;
    }
    if (name == "always") {
        return Escape::always;
    }
    if (name == "never") {
        return Escape::never;
    }
    return std::nullopt;
}

void appendescaped(std::string& out, std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char byte : bytes) {
        // The tests look at the character, but \xHH shows the byte, so that the original byte can
        // be read back. Byte 0xE9 is written as the two UTF-8 bytes C3 A9, while 0x1B becomes
        // \x1B.
        const char32_t c = codepagecodepoint(static_cast<unsigned char>(byte));
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            const auto code = static_cast<unsigned char>(byte);
            out += "\\x";
            out += hex[code >> 4];
            out += hex[code & 0xF];
        } else {
            appendutf8(out, c);
        }
    }
}

// The bytes inside a JSON string, each byte as the window shows it.
void appendjsonbytes(std::string& out, std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    for (const char byte : bytes) {
        const char32_t c = codepagecodepoint(static_cast<unsigned char>(byte));
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            appendutf8(out, c);
        }
    }
}

void appendjson(std::string& out, std::string_view bytes) {
    out += '"';
    appendjsonbytes(out, bytes);
    out += '"';
}

// A hops span that is not empty must hold a number for each pair, as it is read at the pair's own
// index. The JSON branch takes no notice of escape, because its text is escaped in any case.
bool writepairs(std::FILE* out, Format format, const PairList& pairs, Escape escape,
                std::span<const std::int32_t> hops) {
    const bool escaped =
        escape == Escape::always || (escape == Escape::automatic && isterminal(out));
    std::string text;
    bool written = true;
    // A text is added a slice at a time, and what is made is written out as it fills, so that
    // a name of any length costs a chunk of memory, never a copy of itself.
    const auto add = [&](std::string_view bytes, auto append) {
        // The body runs once even for an empty text, which then appends nothing. A name of 2.5 MiB
        // goes through as slices of 1, 1 and 0.5 MiB, with the buffer written out between them.
        do {
            const std::string_view slice = bytes.substr(0, chunk);
            append(slice);
            bytes.remove_prefix(slice.size());
            if (text.size() >= chunk) {
                // flush stands before the && so that it still runs after an earlier failure; the
                // other way round, the text would no longer be emptied and would grow.
                written = flush(out, text) && written;
            }
        } while (!bytes.empty());
    };
    const auto raw = [&](std::string_view bytes) { text += bytes; };
    const auto terminal = [&](std::string_view bytes) { appendescaped(text, bytes); };
    const auto tsv = [&](std::string_view bytes) { appendtsv(text, bytes, escaped); };
    // Uses the form without quotes, as add may call it several times for one text; the quotes are
    // written once around the whole.
    const auto json = [&](std::string_view bytes) { appendjsonbytes(text, bytes); };
    if (format == Format::json) {
        text += '[';
    }
    bool first = true;
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        const std::string_view alias = pairs.aliases[i];
        const std::string_view address = pairs.addresses[i];
        switch (format) {
            case Format::list:
                if (!completepair(alias, address)) {
                    continue;
                }
                if (escaped) {
                    add(alias, terminal);
                    text += ", ";
                    add(address, terminal);
                } else {
                    add(alias, raw);
                    text += ", ";
                    add(address, raw);
                }
                text += '\n';
                break;
            case Format::tsv:
                if (!hops.empty()) {
                    text += std::to_string(hops[static_cast<std::size_t>(i)]);
                    text += '\t';
                }
                add(alias, tsv);
                text += '\t';
                add(address, tsv);
                text += '\n';
                break;
            case Format::hosts:
            case Format::addip:
                // Written by writehosts.
                continue;
            case Format::json:
                // The separator goes before an object, not after it, so no comma is left behind
                // the last one.
                text += first ? "\n" : ",\n";
                text += '{';
                if (!hops.empty()) {
                    text += "\"hops\": " + std::to_string(hops[static_cast<std::size_t>(i)]) + ", ";
                }
                text += "\"alias\": \"";
                add(alias, json);
                text += "\", \"address\": \"";
                add(address, json);
                text += '"';
                text += '}';
                break;
        }
        first = false;
        if (text.size() >= chunk) {
            written = flush(out, text) && written;
        }
    }
    if (format == Format::json) {
        // With no pairs the output is "[]" on one line; otherwise the closing bracket gets a line
        // of its own.
        text += first ? "]\n" : "\n]\n";
    }
    return flush(out, text) && written;
}

bool writehosts(std::FILE* out, Format format, const PairList& pairs, Escape escape,
                std::int64_t& leftout) {
    const bool escaped =
        escape == Escape::always || (escape == Escape::automatic && isterminal(out));
    // Holds views, not copies, so the texts that the hosts point into must stay unchanged until
    // the loop ends.
    std::unordered_set<std::string_view> seen;
    std::string text;
    bool written = true;
    leftout = 0;
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        const std::string_view address = pairs.addresses[i];
        if (address.empty()) {
            continue;
        }
        const std::string_view host = hostof(address);
        // This comes before the format is looked at, so a host that is no dotted quad adds 1 to
        // leftout however many pairs have it.
        if (!seen.insert(host).second) {
            continue;
        }
        if (format == Format::addip) {
            if (!dottedquad(host)) {
                ++leftout;
                continue;
            }
            // A dotted quad holds no byte that needs escaping.
            text += "sv addip ";
            text += host;
        } else if (escaped) {
            appendescaped(text, host);
        } else {
            text += host;
        }
        text += '\n';
        if (text.size() >= chunk) {
            written = flush(out, text) && written;
        }
    }
    // Writes what is left in the buffer, even after a failure, and is true only when each earlier
    // write succeeded too.
    return flush(out, text) && written;
}

}  // namespace logutil::cli
