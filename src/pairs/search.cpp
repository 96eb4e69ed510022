#include "pairs/search.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "pairs/sortpairs.hpp"
#include "runtime/largepages.hpp"
#include "runtime/parallel.hpp"
#include "runtime/simd.hpp"
#include "runtime/text.hpp"

namespace logutil {

namespace {

// A search entry, matched against the slots of a list in place: an inline text in a few
// operations on its sixteen bytes, a longer one as a text.
class Entry {
public:
    explicit Entry(std::string_view text) : text_(text) {
#ifdef LOGUTIL_SSE2
        if (!sse2_) {
            return;
        }
        unsigned char whole[16] = {};
        std::memcpy(whole, text.data(), std::min<std::size_t>(text.size(), 16));
        whole_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(whole));
        for (std::size_t k = 0; k < text.size() && k < 16; ++k) {
            bytes_[k] = _mm_set1_epi8(text[k]);
            lowbytes_ = lowbytes_ || static_cast<unsigned char>(text[k]) <= TextSlot::inlinesize;
        }
#endif
    }

    bool beginsslot(const TextSlot& slot) const {
        const std::size_t n = text_.size();
        if (!slot.isinline() || n > TextSlot::inlinesize) {
            return slot.text().starts_with(text_);
        }
        const unsigned char* bytes = slot.rawbytes();
#ifdef LOGUTIL_SSE2
        if (sse2_) {
            // The entry's bytes against the slot's first n, sixteen at once.
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
            const auto same =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, whole_)));
            const unsigned wanted = (1u << n) - 1;
            return slot.inlinelength() >= n && (same & wanted) == wanted;
        }
#endif
        return slot.inlinelength() >= n && std::memcmp(bytes, text_.data(), n) == 0;
    }

    bool insideslot(const TextSlot& slot) const {
#ifdef LOGUTIL_SSE2
        const std::size_t n = text_.size();
        if (sse2_ && slot.isinline() && n >= 1 && n <= TextSlot::inlinesize) {
            const __m128i block =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot.rawbytes()));
            // Bit p stays set while the entry's first k bytes stand at p.
            unsigned at = 0xffff;
            for (std::size_t k = 0; k < n; ++k) {
                at &=
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, bytes_[k]))) >> k;
            }
            // The zeros after the text and its length in the last byte match only an entry that
            // holds such bytes; then a match must also lie within the text.
            if (lowbytes_ && at != 0) {
                const std::size_t length = slot.inlinelength();
                at = length < n ? 0 : at & ((1u << (length - n + 1)) - 1);
            }
            return at != 0;
        }
#endif
        return slot.text().find(text_) != std::string_view::npos;
    }

    // Whether an inline slot holds the entry only where its text does: none of the entry's bytes
    // can stand for the zeros after a text or for its length, so the slot's sixteen bytes may be
    // matched as they lie, beside those of the next slot.
    bool matchesinplace() const {
#ifdef LOGUTIL_SSE2
        return !text_.empty() && text_.size() <= TextSlot::inlinesize && !lowbytes_;
#else
        return false;
#endif
    }
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
#ifdef LOGUTIL_SSE2
    bool sse2_ = usesse2();
    __m128i bytes_[16];
    __m128i whole_ = _mm_setzero_si128();  // the entry's first sixteen bytes, zeros after them
    bool lowbytes_ = false;
#endif
};

// Where the texts of slots[from..to) hold the entry, a slot at a time: the place of each such
// slot is put in matches and the slot itself in found, and their number given.
std::size_t findinside(const Entry& wanted, const TextSlot* slots, std::size_t from,
                       std::size_t to, TextSlot* found, std::int32_t* matches) {
    std::size_t n = 0;
    for (std::size_t j = from; j < to; ++j) {
        found[n] = slots[j];
        matches[n] = static_cast<std::int32_t>(j);
        n += wanted.insideslot(slots[j]) ? 1 : 0;
    }
    return n;
}

#ifdef LOGUTIL_AVX2
// The same, four slots (a cache line) at a time, each two of them matched in one register as
// they lie side by side: a match that ran from one slot into the next would have to take in the
// first one's length, which no byte of the entry can stand for (matchesinplace), and a slot whose
// text lies elsewhere is matched as a text. Every slot is written to found and counted only when
// it matches, so the scan takes no branch on what the slots hold.
__attribute__((target("avx2"))) std::size_t findinsideavx2(const Entry& wanted,
                                                           const TextSlot* slots,
                                                           std::size_t count, TextSlot* found,
                                                           std::int32_t* matches) {
    const std::string_view text = wanted.text();
    __m256i bytes[TextSlot::inlinesize];
    for (std::size_t k = 0; k < text.size(); ++k) {
        bytes[k] = _mm256_set1_epi8(text[k]);
    }
    const __m256i pointing = _mm256_set1_epi8(static_cast<char>(0xff));
    const auto* raw = reinterpret_cast<const unsigned char*>(slots);
    std::size_t n = 0;
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m256i two[2] = {
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + 16 * j)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + 16 * j + 32))};
        std::uint64_t at = 0;
        std::uint64_t tags = 0;
        for (int half = 0; half < 2; ++half) {
            // Bit p stays set while the entry's first k bytes stand at p.
            std::uint32_t bits = 0xffffffffu;
            for (std::size_t k = 0; k < text.size(); ++k) {
                bits &= static_cast<std::uint32_t>(
                            _mm256_movemask_epi8(_mm256_cmpeq_epi8(two[half], bytes[k]))) >>
                        k;
            }
            at |= std::uint64_t{bits} << (32 * half);
            tags |= std::uint64_t{static_cast<std::uint32_t>(
                        _mm256_movemask_epi8(_mm256_cmpeq_epi8(two[half], pointing)))}
                    << (32 * half);
        }
        // The tag is the last byte of each slot: bit 16 s + 15.
        constexpr std::uint64_t lasts = 0x8000800080008000ULL;
        if ((tags & lasts) != 0) {
            n += findinside(wanted, slots, j, j + 4, found + n, matches + n);
            continue;
        }
        for (std::size_t s = 0; s < 4; ++s) {
            found[n] = slots[j + s];
            matches[n] = static_cast<std::int32_t>(j + s);
            n += ((at >> (16 * s)) & 0xffff) != 0 ? 1 : 0;
        }
    }
    return n + findinside(wanted, slots, j, count, found + n, matches + n);
}
#endif

// The matches among keys[from..to): the place of each in matches (which has room for one more
// than to - from), their slots in found (as much room), and their number.
std::size_t findmatches(const Entry& wanted, bool byaddress, const TextSlot* keys,
                        std::size_t from, std::size_t to, TextSlot* found,
                        std::int32_t* matches) {
    std::size_t matched = 0;
    if (byaddress) {
        for (std::size_t j = from; j < to; ++j) {
            // A prefix of characters, not of the four parts: 10.1 also finds 10.10.0.1.
            if (wanted.beginsslot(keys[j])) {
                found[matched] = keys[j];
                matches[matched++] = static_cast<std::int32_t>(j);
            }
        }
        return matched;
    }
#ifdef LOGUTIL_AVX2
    if (useavx2() && wanted.matchesinplace()) {
        matched = findinsideavx2(wanted, keys + from, to - from, found, matches);
        for (std::size_t k = 0; k < matched; ++k) {
            matches[k] += static_cast<std::int32_t>(from);
        }
        return matched;
    }
#endif
    return findinside(wanted, keys, from, to, found, matches);
}

// Room for what the scan of one thread takes, the slots and places of the matches, kept from one
// search to the next: only the pages the matches fill are ever touched, and a later search finds
// them the process's own already, where fresh memory would cost the system a fault a page.
struct ScanRoom {
    TextSlot* keys = nullptr;
    std::int32_t* places = nullptr;
    std::size_t room = 0;

    ScanRoom() = default;
    ScanRoom(const ScanRoom&) = delete;
    ScanRoom& operator=(const ScanRoom&) = delete;
    ~ScanRoom() { resize(0); }

    void reserve(std::size_t count) {
        if (count > room) {
            resize(count);
        }
    }
    void resize(std::size_t count) {
        keys = static_cast<TextSlot*>(
            resizelarge(keys, room * sizeof(TextSlot), count * sizeof(TextSlot)));
        places = static_cast<std::int32_t*>(
            resizelarge(places, room * sizeof(std::int32_t), count * sizeof(std::int32_t)));
        room = count;
    }
};

// Sorts what a search found by its key, the address or the alias, each companion moving with it.
void sortfound(PairList& found, bool byaddress, unsigned jobs) {
    found.count = slotcount(found.aliases);
    if (byaddress) {
        sortpairsbyrank(found.addresses, 0, found.count - 1, found.aliases, jobs);
    } else {
        sortpairsbyrank(found.aliases, 0, found.count - 1, found.addresses, jobs);
    }
}

}  // namespace

bool acceptsentry(SearchMode mode, std::string_view entry) {
    if (mode == SearchMode::byaddress) {
        return findtext(1, entry, ".") != 0 && textlength(entry) < 16;
    }
    return textlength(entry) < 16 && textlength(entry) != 0;
}

PairList search(const PairList& list, SearchMode mode, std::string_view entry, unsigned jobs) {
    PairList found = findpairs(list, mode, entry);
    sortfound(found, mode == SearchMode::byaddress, jobs);
    return found;
}

PairList findpairs(const PairList& list, SearchMode mode, std::string_view entry) {
    const bool byaddress = mode == SearchMode::byaddress;
    PairList found;
    found.aliases.sharetexts(list.aliases);
    found.addresses.sharetexts(list.addresses);
    const Entry wanted(entry);
    const TextSlot* const aliases = list.aliases.slotdata();
    const TextSlot* const addresses = list.addresses.slotdata();
    // Room for every entry: only the pages that the matches fill are ever touched. The other
    // texts of the list are read only where an entry matches, so they are gathered afterwards,
    // each fetched some matches ahead.
    const TextSlot* const keys = byaddress ? addresses : aliases;
    const TextSlot* const others = byaddress ? aliases : addresses;
    StringSequence& foundkeys = byaddress ? found.addresses : found.aliases;
    StringSequence& foundothers = byaddress ? found.aliases : found.addresses;
    const auto count = static_cast<std::size_t>(list.count);
    thread_local ScanRoom room;
    room.reserve(count + 1);
    const std::int32_t* const matches = room.places;
    const std::size_t matched = findmatches(wanted, byaddress, keys, 0, count, room.keys, room.places);
    TextSlot* const keyslots = foundkeys.appendroom(matched);
    std::copy(room.keys, room.keys + matched, keyslots);
    foundkeys.appended(matched);
    TextSlot* const otherslots = foundothers.appendroom(matched);
    constexpr std::size_t ahead = 16;
    for (std::size_t k = 0; k < matched; ++k) {
        if (k + ahead < matched) {
            prefetch(others + matches[k + ahead]);
        }
        otherslots[k] = others[matches[k]];
    }
    foundothers.appended(matched);
    found.count = static_cast<std::int32_t>(matched);
    return found;
}

PairList search(std::span<const PairList> pieces, SearchMode mode, std::string_view entry,
                unsigned jobs) {
    if (pieces.size() == 1 && jobs <= 1) {
        return search(pieces.front(), mode, entry);
    }
    const bool byaddress = mode == SearchMode::byaddress;
    PairList found;
    // The parts of the pieces searched alone, each on a thread, in order.
    struct Part {
        const PairList* piece;
        std::int32_t from;
        std::int32_t to;
        std::vector<std::int32_t> matches;
        std::size_t at = 0;  // where its matches go among all
    };
    constexpr std::int32_t partsize = 1 << 16;
    std::vector<Part> parts;
    for (const PairList& piece : pieces) {
        found.aliases.sharetexts(piece.aliases);
        found.addresses.sharetexts(piece.addresses);
        for (std::int32_t from = 0; from < piece.count; from += partsize) {
            parts.push_back({&piece, from, std::min(piece.count, from + partsize), {}});
        }
    }
    const Entry wanted(entry);
    runparallel(parts.size(), jobs, [&](std::size_t k) {
        Part& part = parts[k];
        const TextSlot* const keys =
            (byaddress ? part.piece->addresses : part.piece->aliases).slotdata();
        // The slots the scan takes are gathered afterwards, from the places.
        thread_local std::vector<TextSlot> taken;
        const auto size = static_cast<std::size_t>(part.to - part.from);
        taken.resize(std::max(taken.size(), size + 1));
        part.matches.resize(size + 1);
        part.matches.resize(findmatches(wanted, byaddress, keys,
                                        static_cast<std::size_t>(part.from),
                                        static_cast<std::size_t>(part.to), taken.data(),
                                        part.matches.data()));
    });
    std::size_t total = 0;
    for (Part& part : parts) {
        part.at = total;
        total += part.matches.size();
    }
    // The keys, then the other texts, which are read only where an entry matches, each fetched
    // some matches ahead.
    StringSequence& foundkeys = byaddress ? found.addresses : found.aliases;
    StringSequence& foundothers = byaddress ? found.aliases : found.addresses;
    TextSlot* const keyslots = foundkeys.appendroom(total);
    TextSlot* const otherslots = foundothers.appendroom(total);
    runparallel(parts.size(), jobs, [&](std::size_t k) {
        const Part& part = parts[k];
        const TextSlot* const keys =
            (byaddress ? part.piece->addresses : part.piece->aliases).slotdata();
        const TextSlot* const others =
            (byaddress ? part.piece->aliases : part.piece->addresses).slotdata();
        const std::vector<std::int32_t>& matches = part.matches;
        constexpr std::size_t ahead = 16;
        for (std::size_t m = 0; m < matches.size(); ++m) {
            if (m + ahead < matches.size()) {
                prefetch(others + matches[m + ahead]);
            }
            keyslots[part.at + m] = keys[matches[m]];
            otherslots[part.at + m] = others[matches[m]];
        }
    });
    foundkeys.appended(total);
    foundothers.appended(total);
    sortfound(found, byaddress, jobs);
    return found;
}

}  // namespace logutil
