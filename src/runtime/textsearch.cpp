#include "runtime/textsearch.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/simd.hpp"

namespace logutil {

namespace {

bool islineend(char byte) {
    return byte == '\r' || byte == '\n';
}

#ifdef LOGUTIL_SSE2
// Whether the bytes at a are those of what, a text of eight to sixteen bytes such as a marker:
// two loads each side and no call.
bool sameshorttext(const char* a, std::string_view what) {
    const std::size_t n = what.size();
    std::uint64_t x[2];
    std::uint64_t y[2];
    std::memcpy(&x[0], a, 8);
    std::memcpy(&x[1], a + n - 8, 8);
    std::memcpy(&y[0], what.data(), 8);
    std::memcpy(&y[1], what.data() + n - 8, 8);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

bool isshorttext(std::string_view what) {
    return what.size() >= 8 && what.size() <= 16;
}

// Whether the bytes at a are those of what.
bool sametext(const char* a, std::string_view what) {
    return isshorttext(what) ? sameshorttext(a, what)
                             : std::memcmp(a, what.data(), what.size()) == 0;
}

__m128i load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One bit for each of the sixteen bytes at at that is a CR or an LF.
unsigned lineends(const char* at) {
    const __m128i block = load(at);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')))));
}
#endif

#ifdef LOGUTIL_AVX2
__attribute__((target("avx2"))) inline __m256i load32(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Thirty-two candidate starts at at: where both probe bytes stand.
__attribute__((target("avx2"))) inline __m256i candidates32(const char* at, std::size_t probe1,
                                                            std::size_t probe2, __m256i byte1,
                                                            __m256i byte2) {
    return _mm256_and_si256(_mm256_cmpeq_epi8(load32(at + probe1), byte1),
                            _mm256_cmpeq_epi8(load32(at + probe2), byte2));
}

// One bit for each of the sixty-four candidate starts at at.
__attribute__((target("avx2"))) inline std::uint64_t candidates64(const char* at,
                                                                 std::size_t probe1,
                                                                 std::size_t probe2, __m256i byte1,
                                                                 __m256i byte2) {
    const auto low = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(candidates32(at, probe1, probe2, byte1, byte2)));
    const auto high = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(candidates32(at + 32, probe1, probe2, byte1, byte2)));
    return std::uint64_t{high} << 32 | low;
}

// The search of find sixty-four places at a time, then thirty-two, up to where fewer than that
// are left; gives the occurrence, last when there is none, or where it stopped in stopped. Equal
// is how a candidate is checked: a text of eight to sixteen bytes (a marker) is checked in a few
// loads with no call, so the loop keeps its vectors in registers from one call to the next.
template <typename Equal>
__attribute__((target("avx2"))) const char* findavx2(const char* first, const char* last,
                                                     std::string_view what, std::size_t probe1,
                                                     std::size_t probe2, const char*& stopped,
                                                     const Equal& equal) {
    const __m256i byte1 = _mm256_set1_epi8(what[probe1]);
    const __m256i byte2 = _mm256_set1_epi8(what[probe2]);
    const auto room = [last](const char* at) { return static_cast<std::size_t>(last - at); };
    const char* at = first;
    for (; room(at) >= probe2 + 64; at += 64) {
        for (std::uint64_t bits = candidates64(at, probe1, probe2, byte1, byte2); bits != 0;
             bits &= bits - 1) {
            const char* start = at + std::countr_zero(bits);
            if (equal(start)) {
                return start;
            }
        }
    }
    for (; room(at) >= probe2 + 32; at += 32) {
        for (auto bits = static_cast<std::uint32_t>(
                 _mm256_movemask_epi8(candidates32(at, probe1, probe2, byte1, byte2)));
             bits != 0; bits &= bits - 1) {
            const char* start = at + std::countr_zero(bits);
            if (equal(start)) {
                return start;
            }
        }
    }
    stopped = at;
    return last;
}
#endif

}  // namespace

// The probes are the second and last bytes for a text of three or more, the first and last for
// two, and the same byte twice for one. The text needs at least one byte, since its last is a
// probe.
TextSearch::TextSearch(std::string_view what)
    : what_(what), probe1_(what.size() > 2 ? 1 : 0), probe2_(what.size() - 1) {}

const char* TextSearch::findbytewise(const char* first, const char* last) const {
    const std::string_view within(first, static_cast<std::size_t>(last - first));
    const std::size_t at = within.find(what_);
    return at == std::string_view::npos ? last : first + at;
}

const char* TextSearch::find(const char* first, const char* last) const {
    const char* at = first;
#ifdef LOGUTIL_SSE2
    if (usesse2()) {
        const __m128i byte1 = _mm_set1_epi8(what_[probe1_]);
        const __m128i byte2 = _mm_set1_epi8(what_[probe2_]);
        // Sixteen candidate starts at at; every byte read or compared for them lies before last.
        const auto candidates = [&](const char* from) {
            return _mm_and_si128(_mm_cmpeq_epi8(load(from + probe1_), byte1),
                                 _mm_cmpeq_epi8(load(from + probe2_), byte2));
        };
        const auto room = [&](const char* from) { return static_cast<std::size_t>(last - from); };
#ifdef LOGUTIL_AVX2
        if (useavx2()) {
            const std::string_view what = what_;
            const char* found =
                isshorttext(what)
                    ? findavx2(first, last, what, probe1_, probe2_, at,
                               [what](const char* start) { return sameshorttext(start, what); })
                    : findavx2(first, last, what, probe1_, probe2_, at, [what](const char* start) {
                          return std::memcmp(start, what.data(), what.size()) == 0;
                      });
            if (found != last) {
                return found;
            }
        }
#endif
        while (room(at) >= probe2_ + 16) {
            // Most blocks hold no candidate: test four at a time, with one branch.
            if (room(at) >= probe2_ + 64) {
                const __m128i any =
                    _mm_or_si128(_mm_or_si128(candidates(at), candidates(at + 16)),
                                 _mm_or_si128(candidates(at + 32), candidates(at + 48)));
                if (_mm_movemask_epi8(any) == 0) {
                    at += 64;
                    continue;
                }
            }
            auto bits = static_cast<unsigned>(_mm_movemask_epi8(candidates(at)));
            while (bits != 0) {
                const char* start = at + std::countr_zero(bits);
                if (sametext(start, what_)) {
                    return start;
                }
                bits &= bits - 1;
            }
            at += 16;
        }
    }
#endif
    return findbytewise(at, last);
}

// Bit k of the result is set when at[k] is one of the three bytes, for up to 64 bytes; bits for
// places at or beyond last stay 0.
std::uint64_t ByteScan::marksat(const char* at) const {
    std::uint64_t marks = 0;
    const std::ptrdiff_t n = last_ - at;
#ifdef LOGUTIL_SSE2
    if (n >= 64 && usesse2()) {
        const __m128i a = _mm_set1_epi8(a_);
        const __m128i b = _mm_set1_epi8(b_);
        const __m128i c = _mm_set1_epi8(c_);
        // Goes from the last block to the first, so that the first ends in the lowest bits: a hit
        // at byte 20 is bit 4 of block 1, shifted once by 16 to bit 20.
        for (int k = 3; k >= 0; --k) {
            const __m128i block = load(at + 16 * k);
            const __m128i hits =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, a), _mm_cmpeq_epi8(block, b)),
                             _mm_cmpeq_epi8(block, c));
            marks = (marks << 16) | static_cast<unsigned>(_mm_movemask_epi8(hits));
        }
        return marks;
    }
#endif
    // Backwards for the same reason: with three bytes left and a hit on the third, the 1 is
    // shifted twice and gives 4. With none left the loop does not run.
    for (std::ptrdiff_t k = std::min<std::ptrdiff_t>(n, 64) - 1; k >= 0; --k) {
        const char byte = at[k];
        marks = (marks << 1) | static_cast<std::uint64_t>(byte == a_ || byte == b_ || byte == c_);
    }
    return marks;
}

const char* findlineend(const char* first, const char* last) {
#ifdef LOGUTIL_SSE2
    for (; last - first >= 16 && usesse2(); first += 16) {
        if (const unsigned bits = lineends(first); bits != 0) {
            // The lowest bit is the first line end, so for a CR LF pair this is the CR.
            return first + std::countr_zero(bits);
        }
    }
#endif
    while (first != last && !islineend(*first)) {
        ++first;
    }
    return first;
}

// Searches backwards and gives the place just after the last CR or LF, or first when there is
// none, so what lies before the result ends with a line end or is empty.
const char* afterlastlineend(const char* first, const char* last) {
#ifdef LOGUTIL_SSE2
    for (; last - first >= 16 && usesse2(); last -= 16) {
        if (const unsigned bits = lineends(last - 16); bits != 0) {
            // The highest set bit is the last line end: with bit 5 highest there are 26 leading
            // zeros, and 32 - 26 = 6 is the place just after byte 5 of the block.
            return last - 16 + (32 - std::countl_zero(bits));
        }
    }
#endif
    while (last != first && !islineend(last[-1])) {
        --last;
    }
    return last;
}

}  // namespace logutil
