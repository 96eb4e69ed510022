#include "runtime/linereader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "runtime/mappedfile.hpp"
#include "runtime/textsearch.hpp"

namespace logutil {

namespace {
constexpr std::size_t pagesize = 4096;
}  // namespace

LineReader::LineReader(ByteSource& source, std::size_t blocksize)
    : source_(source), grain_(blocksize >= 4 * pagesize ? pagesize : 1), blocksize_(blocksize) {
    grow(std::max<std::size_t>(blocksize, 2) + grain_);
}

LineReader::LineReader(ByteSource& source, MappedFile& mapped, std::size_t blocksize)
    : LineReader(source, blocksize) {
    const std::string_view bytes = mapped.bytes();
    if (!bytes.empty()) {
        mapping_ = &mapped;
        // Never written through: the reader leaves the mapping before it writes a byte.
        mapped_ = const_cast<char*>(bytes.data());
        mappedsize_ = bytes.size();
        end_ = std::min(mappedsize_, mappedstep());
    }
}

bool LineReader::fillmapped() {
    if (end_ == mappedsize_ || mapping_->cut()) {
        // A file cut short while it was mapped ends where it ends now, as a read of it would:
        // the bytes after that read as zeros, and none of them was given as part of a line.
        const std::uint64_t held = mapping_->length();
        if (held < mappedsize_) {
            mappedsize_ = std::max(pos_, std::min(end_, static_cast<std::size_t>(held)));
            end_ = mappedsize_;
        }
    }
    if (end_ < mappedsize_) {
        mapping_->release(pos_);
        end_ = std::min(mappedsize_, end_ + mappedstep());
        return true;
    }
    // The bytes not yet taken go into the buffer, where the next read lands on a whole page.
    const char* const rest = mapped_ + pos_;
    const std::size_t kept = end_ - pos_;
    mapped_ = nullptr;
    while (kept + 2 * grain_ - 1 > size_) {
        grow(size_ * 2);
    }
    const auto address = reinterpret_cast<std::uintptr_t>(data()) + kept;
    const std::size_t to = kept <= blocksize_ ? (grain_ - address % grain_) % grain_ : 0;
    if (kept != 0) {
        std::memcpy(data() + to, rest, kept);
    }
    mapping_->release(mappedsize_);
    pos_ = to;
    end_ = to + kept;
    return false;
}

void LineReader::grow(std::size_t size) {
    char* grown = static_cast<char*>(std::realloc(buffer_.get(), size));
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    (void)buffer_.release();
    buffer_.reset(grown);
    size_ = size;
}

bool LineReader::fill() {
    if (eof_) {
        return false;
    }
    if (mapped_ != nullptr && fillmapped()) {
        return true;
    }
    const std::size_t kept = end_ - pos_;
    // A line longer than the buffer: keep all of it.
    while (kept + 2 * grain_ - 1 > size_) {
        grow(size_ * 2);
    }
    if (kept <= blocksize_) {
        // The kept bytes go where the next read lands on a whole page, at a whole page of the
        // file: copying into memory a few bytes past the source's offset in its page is several
        // times slower on some processors.
        const auto address = reinterpret_cast<std::uintptr_t>(data()) + kept;
        const std::size_t to = (grain_ - address % grain_) % grain_;
        std::memmove(data() + to, data() + pos_, kept);
        pos_ = to;
        end_ = to + kept;
    } else if (pos_ != 0) {
        // The start of a long line goes to the front once, and stays there while it grows: a
        // line is never copied again for each read that adds to it.
        std::memmove(data(), data() + pos_, kept);
        pos_ = 0;
        end_ = kept;
    }
    const std::size_t room = size_ - end_;
    const std::ptrdiff_t got = source_.read(data() + end_, room - room % grain_);
    if (got <= 0) {
        eof_ = true;
        failed_ = got < 0;
        return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
}

std::string_view LineReader::readlines() {
    for (;;) {
        const char* const base = data();
        std::size_t cut = linestart(end_);
        if (cut == end_ && cut > pos_ && base[cut - 1] == '\r' && !eof_) {
            cut = linestart(cut - 1);
        }
        if (cut > pos_) {
            const std::string_view lines(base + pos_, cut - pos_);
            pos_ = cut;
            return lines;
        }
        if (!fill()) {
            const std::string_view rest(data() + pos_, end_ - pos_);
            pos_ = end_;
            return rest;
        }
    }
}

std::size_t LineReader::linestart(std::size_t at) const {
    const char* const base = data();
    return static_cast<std::size_t>(afterlastlineend(base + pos_, base + at) - base);
}

std::size_t LineReader::nulsfrom(std::size_t at) const {
    const char* const base = data();
    // Eight bytes a step: a hole may be gigabytes long.
    for (std::uint64_t word = 0; at + sizeof word <= end_; at += sizeof word) {
        std::memcpy(&word, base + at, sizeof word);
        if (word != 0) {
            break;
        }
    }
    while (at < end_ && base[at] == '\0') {
        ++at;
    }
    return at;
}

std::size_t LineReader::lineend(std::size_t at) const {
    const char* const base = data();
    return static_cast<std::size_t>(findlineend(base + at, base + end_) - base);
}

bool LineReader::unwanted(std::size_t start, std::size_t end, bool whole,
                          const Wanted& wanted) const {
    if (wanted.keyat == nokey) {
        return false;
    }
    return end - start > wanted.keyat ? data()[start + wanted.keyat] != wanted.key : whole;
}

bool LineReader::skiptolineend() {
    for (;;) {
        pos_ = end_;
        if (!fill()) {
            return false;
        }
        const std::size_t end = lineend(pos_);
        if (end != end_) {
            pos_ = end;
            return true;
        }
    }
}

bool LineReader::readlinewith(std::string_view what, std::size_t from, std::string_view& line,
                              std::size_t& at, const Wanted& wanted) {
    const TextSearch search(what);
    // No occurrence that counts starts before searchfrom; pos_ is always the start of a line.
    std::size_t searchfrom = pos_;
    // While a wanted line goes on past what is buffered, how far from its start (pos_) it is
    // known to hold no line end, so that each read that adds to it is looked through once. A
    // plain flag and length: GCC at -Os takes the length of an empty std::optional for read.
    bool pending = false;
    std::size_t pendinglength = 0;
    // How many bytes from pos_ on are known to hold no line end.
    std::size_t clean = 0;
    for (;;) {
        const char* const base = data();
        const auto hit =
            static_cast<std::size_t>(search.find(base + searchfrom, base + end_) - base);
        if (hit == end_) {
            if (eof_) {
                pos_ = end_;
                return false;
            }
            // Pass over the complete lines. The last one may go on in the next block, and so
            // may an occurrence that begins in its last bytes or a CR LF split after the CR.
            const bool endswithcr = end_ > pos_ && data()[end_ - 1] == '\r';
            const std::size_t upto = endswithcr ? end_ - 1 : end_;
            // Only the bytes read since the last look can hold a line end: a long line is looked
            // through once, not again after every read that adds to it.
            const std::size_t lookfrom = std::min(pos_ + clean, upto);
            const std::size_t cut = static_cast<std::size_t>(
                afterlastlineend(data() + lookfrom, data() + upto) - data());
            if (cut != lookfrom || lookfrom == pos_) {
                pos_ = cut;
            }
            if (wanted.afternuls) {
                // A hole of any length is passed over as it streams past, never held.
                pos_ = nulsfrom(pos_);
            }
            clean = upto > pos_ ? upto - pos_ : 0;
            if (!endswithcr && unwanted(pos_, end_, false, wanted)) {
                if (!skiptolineend()) {
                    return false;
                }
                clean = 0;
                searchfrom = pos_;
                continue;
            }
            const std::size_t ahead =
                std::max({pos_, searchfrom, end_ - std::min(end_, what.size() - 1)}) - pos_;
            if (!fill()) {
                pos_ = end_;
                return false;
            }
            // A mapped file found cut short ends where it ends now, perhaps before what was
            // looked at already.
            searchfrom = std::min(pos_ + ahead, end_);
            continue;
        }
        const std::size_t start =
            pending ? pos_ : (wanted.afternuls ? nulsfrom(linestart(hit)) : linestart(hit));
        if (hit - start < from) {
            searchfrom = hit + 1;  // too near the start of its line; a later one may count
            continue;
        }
        const std::size_t end =
            lineend(std::max(hit + what.size(), pending ? start + pendinglength : std::size_t{0}));
        if (unwanted(start, end, eof_ || end != end_, wanted)) {
            searchfrom = end;  // passed over; the rest of one that goes on is dropped as it is read
            pending = false;
            continue;
        }
        if (!eof_ && (end == end_ || (end + 1 == end_ && data()[end] == '\r'))) {
            // The line goes on in the next block, or the byte after its CR decides whether that
            // CR pairs with an LF.
            pos_ = start;
            pending = true;
            pendinglength = end - start;
            clean = 0;
            fill();
            pendinglength = std::min(pendinglength, end_ - pos_);
            searchfrom = std::min(pos_ + (hit - start), end_);
            continue;
        }
        pending = false;
        if (wanted.ended && end == end_) {
            pos_ = end_;
            return false;
        }
        line = std::string_view(base + start, end - start);
        at = hit - start;
        const bool crlf = end + 1 < end_ && data()[end] == '\r' && data()[end + 1] == '\n';
        pos_ = end == end_ ? end_ : end + (crlf ? 2 : 1);
        return true;
    }
}

}  // namespace logutil
