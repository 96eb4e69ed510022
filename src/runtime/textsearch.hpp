#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace logutil {

// Finds a fixed text in a long run of bytes. Where the processor has SSE2 it tests two of the
// text's bytes at sixteen places at once (thirty-two with AVX2, where the processor running it has
// that) and compares the whole text only where both match, so a text that is rare costs a small
// fraction of a cycle per byte searched.
class TextSearch {
public:
    // what must not be empty, and must outlive the search.
    explicit TextSearch(std::string_view what);

    // The first occurrence of the text in [first, last), or last when there is none.
    const char* find(const char* first, const char* last) const;

    // The same, a byte at a time: what find does where there is no SSE2, and for the last few
    // bytes of a run.
    const char* findbytewise(const char* first, const char* last) const;

private:
    std::string_view what_;
    // The two bytes tested first: the second and the last of the text (the first of a phrase is
    // often a blank, which is the commonest byte of a text file).
    std::size_t probe1_;
    std::size_t probe2_;
};

// The places in [first, last) of any of three bytes, in order, found sixty-four bytes at a time:
// a reader that splits lines at a separator finds both in one pass over the bytes.
class ByteScan {
public:
    ByteScan(const char* first, const char* last, char a, char b, char c)
        : chunk_(first), last_(last), a_(a), b_(b), c_(c), marks_(marksat(first)) {}

    // The next place, or last once there is none.
    const char* next() {
        while (marks_ == 0) {
            if (last_ - chunk_ <= 64) {
                return last_;
            }
            chunk_ += 64;
            marks_ = marksat(chunk_);
        }
        const int at = std::countr_zero(marks_);
        marks_ &= marks_ - 1;
        return chunk_ + at;
    }

    // Passes over the place at, found or still to be found, where it lies in the sixty-four bytes
    // at hand: for a reader that has dealt with it already, such as the LF after a CR.
    void pass(const char* at) {
        const auto offset = static_cast<std::size_t>(at - chunk_);
        if (offset < 64) {
            marks_ &= ~(std::uint64_t{1} << offset);
        }
    }

private:
    // One bit for each of the (at most) sixty-four bytes from at on that is one of the three.
    std::uint64_t marksat(const char* at) const;

    const char* chunk_;
    const char* last_;
    char a_;
    char b_;
    char c_;
    std::uint64_t marks_;
};

// The first CR or LF in [first, last), or last.
const char* findlineend(const char* first, const char* last);

// Just after the last CR or LF in [first, last), or first when there is none.
const char* afterlastlineend(const char* first, const char* last);

}  // namespace logutil
