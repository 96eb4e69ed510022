#include "pairs/search.hpp"

#include <algorithm>
#include <cstring>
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

private:
    std::string_view text_;
#ifdef LOGUTIL_SSE2
    bool sse2_ = usesse2();
    __m128i bytes_[16];
    __m128i whole_ = _mm_setzero_si128();  // the entry's first sixteen bytes, zeros after them
    bool lowbytes_ = false;
#endif
};

}  // namespace

bool acceptsentry(SearchMode mode, std::string_view entry) {
    if (mode == SearchMode::byaddress) {
        return findtext(1, entry, ".") != 0 && textlength(entry) < 16;
    }
    return textlength(entry) < 16 && textlength(entry) != 0;
}

PairList search(const PairList& list, SearchMode mode, std::string_view entry, unsigned jobs) {
    return search(std::span<const PairList>(&list, 1), mode, entry, jobs);
}

PairList search(std::span<const PairList> pieces, SearchMode mode, std::string_view entry,
                unsigned jobs) {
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
        for (std::int32_t j = part.from; j < part.to; ++j) {
            // A prefix of characters, not of the four parts: 10.1 also finds 10.10.0.1.
            if (byaddress ? wanted.beginsslot(keys[j]) : wanted.insideslot(keys[j])) {
                part.matches.push_back(j);
            }
        }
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
    found.count = slotcount(found.aliases);
    if (byaddress) {
        sortpairsbyrank(found.addresses, 0, found.count - 1, found.aliases, jobs);
    } else {
        sortpairsbyrank(found.aliases, 0, found.count - 1, found.addresses, jobs);
    }
    return found;
}

}  // namespace logutil
