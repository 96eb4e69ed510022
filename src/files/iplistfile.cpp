#include "files/iplistfile.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "runtime/largepages.hpp"
#include "runtime/parallel.hpp"
#include "runtime/textsearch.hpp"

namespace logutil {

namespace {

// What an editor that saves as UTF-8 may put at the start of the file; it is no part of an entry.
constexpr std::string_view byteordermark = "\xEF\xBB\xBF";

// Entries are split in runs of lines straight from the reader's buffer; slots are placed in
// batches of this many, so a run of one long line reserves no more.
constexpr std::size_t batch = 4096;

class EntryWriter {
public:
    explicit EntryWriter(PairList& entries, std::int64_t* unspaced = nullptr)
        : entries_(entries), unspaced_(unspaced) {}
    ~EntryWriter() { flush(); }

    // The entry of a non-empty line [start, end) of a run that ends at last; comma is its last
    // comma, or null.
    void add(const char* start, const char* comma, const char* end, const char* last) {
        if (used_ == room_) {
            flush();
            aliases_ = entries_.aliases.appendroom(batch);
            addresses_ = entries_.addresses.appendroom(batch);
            room_ = batch;
        }
        if (comma == nullptr) {
            aliases_[used_] = TextSlot();
            addresses_[used_] = TextSlot();
        } else {
            if (unspaced_ != nullptr && end - comma > 1 && comma[1] != ' ') {
                ++*unspaced_;
            }
            aliases_[used_] = slotof(entries_.aliases, start, comma, last);
            addresses_[used_] = slotof(entries_.addresses, std::min(comma + 2, end), end, last);
        }
        ++used_;
    }

private:
    static TextSlot slotof(StringSequence& texts, const char* from, const char* to,
                           const char* last) {
        const auto size = static_cast<std::size_t>(to - from);
        if (size > TextSlot::inlinesize) {
            return texts.slotfor(std::string_view(from, size));
        }
        return last - from >= 16 ? TextSlot::inlinedfrom(from, size)
                                 : TextSlot::inlined(std::string_view(from, size));
    }

    void flush() {
        if (room_ != 0) {
            entries_.aliases.appended(used_);
            entries_.addresses.appended(used_);
        }
        used_ = room_ = 0;
    }

    PairList& entries_;
    std::int64_t* unspaced_;
    TextSlot* aliases_ = nullptr;
    TextSlot* addresses_ = nullptr;
    std::size_t used_ = 0;
    std::size_t room_ = 0;
};

// Every non-empty line of a run of whole lines: one pass finds its last comma and its end.
void splitentries(std::string_view lines, EntryWriter& writer) {
    const char* const last = lines.data() + lines.size();
    ByteScan scan(lines.data(), last, ',', '\r', '\n');
    const char* start = lines.data();
    const char* comma = nullptr;
    for (const char* at = scan.next();; at = scan.next()) {
        if (at < start) {
            continue;  // the LF of a CR LF
        }
        if (at != last && *at == ',') {
            comma = at;
            continue;
        }
        if (at != start) {
            writer.add(start, comma, at, last);
        }
        if (at == last) {
            return;
        }
        start = at + 1;
        if (at[0] == '\r' && start != last && *start == '\n') {
            scan.pass(start++);
        }
        comma = nullptr;
    }
}

// Hands each run of whole lines of the list to take, the byte order mark at its start left out.
template <typename Take>
void eachrun(LineReader& list, Take take, bool atstart = true) {
    // The first run holds the whole first line, and so all of a mark at its start.
    for (bool first = atstart;; first = false) {
        std::string_view lines = list.readlines();
        if (lines.empty()) {
            return;
        }
        if (first && lines.starts_with(byteordermark)) {
            lines.remove_prefix(byteordermark.size());
        }
        take(lines);
    }
}

}  // namespace

PairList readiplist(LineReader& list, std::int64_t filesize, bool atstart, std::int64_t* unspaced) {
    PairList entries;
    // Room for an entry every sixteen bytes, more than most lists hold: room that is not filled
    // costs no memory, and the slots then never move while they fill.
    const auto room = static_cast<std::size_t>(std::max<std::int64_t>(filesize, 0) / 16) + 1;
    entries.aliases.reserve(room);
    entries.addresses.reserve(room);
    {
        EntryWriter writer(entries, unspaced);
        eachrun(
            list, [&](std::string_view lines) { splitentries(lines, writer); }, atstart);
    }
    entries.count = slotcount(entries.aliases);
    return entries;
}

UnspacedLine unspacedlines(LineReader& list) {
    UnspacedLine found;
    std::int64_t number = 0;
    // Runs hold whole lines, and never part of a CR LF.
    eachrun(list, [&](std::string_view lines) {
        while (!lines.empty()) {
            const std::size_t end = std::min(lines.find_first_of("\r\n"), lines.size());
            const std::string_view line = lines.substr(0, end);
            ++number;
            const std::size_t comma = line.rfind(',');
            if (comma != std::string_view::npos && comma + 1 < line.size() &&
                line[comma + 1] != ' ' && found.count++ == 0) {
                found.number = number;
                found.text = line;
            }
            const bool crlf =
                end + 1 < lines.size() && lines[end] == '\r' && lines[end + 1] == '\n';
            lines.remove_prefix(std::min(lines.size(), end + (crlf ? 2 : 1)));
        }
    });
    return found;
}

std::string iplistline(LineReader& list, std::int32_t entry) {
    std::string found;
    std::int32_t seen = 0;
    // Runs hold whole lines, and never part of a CR LF.
    eachrun(list, [&](std::string_view lines) {
        while (!lines.empty() && seen <= entry) {
            const std::size_t end = std::min(lines.find_first_of("\r\n"), lines.size());
            if (end != 0 && seen++ == entry) {
                found = lines.substr(0, end);
            }
            const bool crlf =
                end + 1 < lines.size() && lines[end] == '\r' && lines[end + 1] == '\n';
            lines.remove_prefix(std::min(lines.size(), end + (crlf ? 2 : 1)));
        }
    });
    return found;
}

PairList readiplistholding(LineReader& list, std::string_view text, bool atstart,
                           std::int64_t* unspaced) {
    PairList entries;
    if (text.empty() || text.find_first_of("\r\n") != std::string_view::npos) {
        // No line holds a line end; every line holds the empty text.
        if (text.empty()) {
            entries = readiplist(list, 0, atstart, unspaced);
        } else {
            while (!list.readlines().empty()) {
            }
        }
        return entries;
    }
    const TextSearch search(text);
    {
        EntryWriter writer(entries, unspaced);
        eachrun(
            list,
            [&](std::string_view lines) {
                const char* const last = lines.data() + lines.size();
                for (const char* at = search.find(lines.data(), last); at != last;
                     at = search.find(at, last)) {
                    const char* const start = afterlastlineend(lines.data(), at);
                    const char* const end = findlineend(at + text.size(), last);
                    splitentries(std::string_view(start, static_cast<std::size_t>(end - start)),
                                 writer);
                    at = end;
                }
            },
            atstart);
    }
    entries.count = slotcount(entries.aliases);
    return entries;
}

namespace {

// The bytes of the records of pairs from to to.
std::size_t recordsize(const PairList& pairs, std::int32_t from, std::int32_t to) {
    std::size_t size = 0;
    for (std::int32_t i = from; i < to; ++i) {
        const std::string_view alias = pairs.aliases[i];
        const std::string_view address = pairs.addresses[i];
        if (completepair(alias, address)) {
            size += alias.size() + address.size() + 4;
        }
    }
    return size;
}

// Writes the records of pairs from to to at out, which has room for recordsize of them.
void writerecords(const PairList& pairs, std::int32_t from, std::int32_t to, char* out) {
    for (std::int32_t i = from; i < to; ++i) {
        const std::string_view alias = pairs.aliases[i];
        const std::string_view address = pairs.addresses[i];
        if (completepair(alias, address)) {
            std::memcpy(out, alias.data(), alias.size());
            out += alias.size();
            std::memcpy(out, ", ", 2);
            out += 2;
            std::memcpy(out, address.data(), address.size());
            out += address.size();
            std::memcpy(out, "\r\n", 2);
            out += 2;
        }
    }
}

// A first alias that begins with the bytes of a byte-order mark would lose them when read back;
// after an empty line, which the reader skips, it keeps them.
constexpr std::string_view beforemark = "\r\n";

bool firstaliasismark(const PairList& pairs) {
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        if (completepair(pairs.aliases[i], pairs.addresses[i])) {
            return pairs.aliases[i].starts_with(byteordermark);
        }
    }
    return false;
}

}  // namespace

std::string iplistrecords(const PairList& pairs) {
    const std::size_t lead = firstaliasismark(pairs) ? beforemark.size() : 0;
    std::string records(lead + recordsize(pairs, 0, pairs.count), '\0');
    std::memcpy(records.data(), beforemark.data(), lead);
    writerecords(pairs, 0, pairs.count, records.data() + lead);
    return records;
}

IpListRecords::IpListRecords(const PairList& pairs, unsigned jobs) {
    // Several pieces a thread, so that a thread held up elsewhere holds up little.
    constexpr std::int32_t leastpiece = 1 << 16;
    const auto pieces = static_cast<std::size_t>(std::clamp<std::int64_t>(
        pairs.count / leastpiece, 1, 4 * std::int64_t{std::max(jobs, 1u)}));
    std::vector<std::int32_t> firsts(pieces + 1);
    for (std::size_t k = 0; k <= pieces; ++k) {
        firsts[k] =
            static_cast<std::int32_t>(std::int64_t{pairs.count} * static_cast<std::int64_t>(k) /
                                      static_cast<std::int64_t>(pieces));
    }
    std::vector<std::size_t> at(pieces + 1, 0);
    runparallel(pieces, jobs,
                [&](std::size_t k) { at[k + 1] = recordsize(pairs, firsts[k], firsts[k + 1]); });
    at[0] = firstaliasismark(pairs) ? beforemark.size() : 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        at[k + 1] += at[k];
    }
    size_ = at[pieces];
    if (size_ == 0) {
        return;
    }
    data_ = static_cast<char*>(resizelarge(nullptr, 0, size_));
    std::memcpy(data_, beforemark.data(), at[0]);
    runparallel(pieces, jobs, [&](std::size_t k) {
        writerecords(pairs, firsts[k], firsts[k + 1], data_ + at[k]);
    });
}

IpListRecords::~IpListRecords() {
    if (data_ != nullptr) {
        resizelarge(data_, size_, 0);
    }
}

}  // namespace logutil
