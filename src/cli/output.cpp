#include "cli/output.hpp"

#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <new>
#include <unordered_set>
#include <vector>

#include "cli/subnet.hpp"
#include "files/iplistfile.hpp"
#include "pairs/host.hpp"
#include "runtime/codepage.hpp"
#include "runtime/parallel.hpp"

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

namespace {

// Appends the pairs from..to of pairs as writepairs writes them, all but what comes before the
// first and after the last. A text is added a slice at a time; with a stream to write to, what is
// made is written out as it fills, so that a name of any length costs a chunk of memory, never a
// copy of itself. Without one, it stops before a pair with a text longer than a chunk, or once
// it has made a few chunks, and gives where it stopped (to when it did not).
std::int32_t appendpairs(std::string& text, Format format, const PairList& pairs,
                         std::int32_t from, std::int32_t to, bool escaped,
                         std::span<const std::int32_t> hops, std::FILE* out, bool& written) {
    const auto add = [&](std::string_view bytes, auto append) {
        do {
            const std::string_view slice = bytes.substr(0, chunk);
            append(slice);
            bytes.remove_prefix(slice.size());
            if (out != nullptr && text.size() >= chunk) {
                written = flush(out, text) && written;
            }
        } while (!bytes.empty());
    };
    const auto raw = [&](std::string_view bytes) { text += bytes; };
    const auto terminal = [&](std::string_view bytes) { appendescaped(text, bytes); };
    const auto tsv = [&](std::string_view bytes) { appendtsv(text, bytes, escaped); };
    const auto json = [&](std::string_view bytes) { appendjsonbytes(text, bytes); };
    for (std::int32_t i = from; i < to; ++i) {
        const std::string_view alias = pairs.aliases[i];
        const std::string_view address = pairs.addresses[i];
        if (out == nullptr &&
            (alias.size() > chunk || address.size() > chunk || text.size() >= 4 * chunk)) {
            return i;
        }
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
                // Every pair is written, so only the first has no comma before it.
                text += i == 0 ? "\n" : ",\n";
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
        if (out != nullptr && text.size() >= chunk) {
            written = flush(out, text) && written;
        }
    }
    return to;
}

// Pairs a thread makes the text of at once, from many pairs on.
constexpr std::int32_t piecepairs = 1 << 14;

// About the size of the text of the pairs from..to: exact for a list written as it is, a floor
// for the other formats, so that a piece's text is mostly made in the room it is given first.
std::size_t textsize(Format format, const PairList& pairs, std::int32_t from, std::int32_t to) {
    std::size_t size = 0;
    for (std::int32_t i = from; i < to; ++i) {
        size += pairs.aliases[i].size() + pairs.addresses[i].size();
    }
    const std::size_t around = format == Format::json ? 30 : 3;
    return std::min(size + around * static_cast<std::size_t>(to - from), 4 * chunk);
}

}  // namespace

bool writepairs(std::FILE* out, Format format, const PairList& pairs, Escape escape,
                std::span<const std::int32_t> hops, unsigned jobs) {
    const bool escaped =
        escape == Escape::always || (escape == Escape::automatic && isterminal(out));
    std::string text;
    bool written = true;
    if (format == Format::json) {
        text += '[';
    }
    // Many pairs are made into text in pieces on several threads, taken in order, each piece
    // written by the thread that made it as soon as those before it are: the same bytes as one
    // thread writes, the later pieces made while the earlier are written. A piece stops before a
    // text longer than a chunk, and the rest of it is written as it is made, in its turn.
    const std::int32_t pieces = jobs > 1 ? (pairs.count + piecepairs - 1) / piecepairs : 0;
    std::int32_t at = 0;
    if (pieces > 1) {
        std::atomic<std::int32_t> turn{0};
        // Memory that ran out on one piece: the pieces after it wait their turn and write
        // nothing, and it is thrown once all have ended, as one thread would have.
        std::atomic<bool> outofmemory{false};
        runparallel(static_cast<std::size_t>(pieces), jobs, [&](std::size_t k) {
            const auto piece = static_cast<std::int32_t>(k);
            const std::int32_t from = piece * piecepairs;
            const std::int32_t to = std::min(pairs.count, from + piecepairs);
            std::string made;
            std::int32_t stop = from;
            try {
                made.reserve(textsize(format, pairs, from, to));
                bool unused = true;
                stop = appendpairs(made, format, pairs, from, to, escaped, hops, nullptr, unused);
            } catch (const std::bad_alloc&) {
                outofmemory = true;
            }
            for (std::int32_t now = turn.load(); now != piece; now = turn.load()) {
                turn.wait(now);
            }
            if (!outofmemory) {
                try {
                    if (!text.empty()) {
                        written = flush(out, text) && written;
                    }
                    written = flush(out, made) && written;
                    appendpairs(text, format, pairs, stop, to, escaped, hops, out, written);
                } catch (const std::bad_alloc&) {
                    outofmemory = true;
                }
            }
            turn.store(piece + 1);
            turn.notify_all();
        });
        if (outofmemory) {
            throw std::bad_alloc();
        }
        at = pairs.count;
    }
    appendpairs(text, format, pairs, at, pairs.count, escaped, hops, out, written);
    if (format == Format::json) {
        text += pairs.count == 0 ? "]\n" : "\n]\n";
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
