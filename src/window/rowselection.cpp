/*
 * Selection changes pass through setrange or clear, which edit the words and drop the place
 * nthselected remembered, so a later query cannot resume from a stale count. A second copy of the
 * words, taken_, lets takechanges find the changed rows by XOR; reset makes both copies equal, so
 * a new list starts with no changes to report. The cursor and the anchor are stored as given, and
 * rows are checked against count_ where a word is about to be touched.
 */
#include "window/rowselection.hpp"

#include <algorithm>

namespace logutil {

void RowSelection::reset(std::int32_t count) {
    count_ = std::max<std::int32_t>(count, 0);
    // Rounded up to whole words: 65 rows give (65 + 63) / 64 = 2. Bits past the last row stay 0,
    // which the counts and scans rely on.
    words_.assign((static_cast<std::size_t>(count_) + 63) / 64, 0);
    taken_ = words_;
    lastnth_ = {};
    current_ = -1;
    anchor_ = -1;
}

bool RowSelection::isselected(std::int32_t row) const {
    if (row < 0 || row >= count_) {
        return false;
    }
    const auto r = static_cast<std::size_t>(row);
    return ((words_[r / 64] >> (r % 64)) & 1U) != 0;
}

bool RowSelection::empty() const {
    return std::all_of(words_.begin(), words_.end(), [](std::uint64_t w) { return w == 0; });
}

std::int32_t RowSelection::selectedcount() const {
    std::int32_t count = 0;
    for (const std::uint64_t w : words_) {
        count += __builtin_popcountll(w);
    }
    return count;
}

std::int32_t RowSelection::nthselected(std::int32_t n) const {
    if (n < 0) {
        return -1;
    }
    Place place;
    // The remembered place serves only an n at or after its own; a smaller n starts again from
    // word 0.
    if (lastnth_.n >= 0 && lastnth_.n <= n) {
        place = lastnth_;
    }
    for (; place.word < words_.size(); ++place.word) {
        std::uint64_t bits = words_[place.word];
        const int here = __builtin_popcountll(bits);
        if (place.before + here > n) {
            // Each step drops the lowest set bit. With n = 5, before = 3 and bits 10110, two are
            // dropped and the row is bit 4.
            for (std::int32_t skip = n - place.before; skip > 0; --skip) {
                bits &= bits - 1;
            }
            place.n = n;
            lastnth_ = place;
            return static_cast<std::int32_t>(place.word * 64 +
                                             static_cast<std::size_t>(__builtin_ctzll(bits)));
        }
        place.before += here;
    }
    return -1;
}

std::vector<std::int32_t> RowSelection::takechanges(std::size_t most) {
    std::vector<std::int32_t> rows;
    const auto changed = [this](std::int32_t row) {
        const auto r = static_cast<std::size_t>(row);
        return (((words_[r / 64] ^ taken_[r / 64]) >> (r % 64)) & 1U) != 0;
    };
    if (current_ >= 0 && current_ < count_ && changed(current_) && most > 0) {
        rows.push_back(current_);
    }
    for (std::size_t w = 0; w < words_.size() && rows.size() < most; ++w) {
        for (std::uint64_t bits = words_[w] ^ taken_[w]; bits != 0 && rows.size() < most;
             bits &= bits - 1) {
            const auto row =
                static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
            if (row != current_) {
                rows.push_back(row);
            }
        }
    }
    // Changes left out by the limit also count as taken, so the next call does not return them.
    taken_ = words_;
    return rows;
}

void RowSelection::selectonly(std::int32_t row) {
    clear();
    setrange(row, row, true);
    current_ = row;
    anchor_ = row;
}

void RowSelection::extendto(std::int32_t row, bool keep) {
    if (!keep) {
        clear();
    }
    // With no anchor yet, row becomes it. Otherwise the anchor stays: from 5, extending to 8 and
    // then to 3 without keep leaves 3..5.
    const std::int32_t from = anchor_ < 0 ? row : anchor_;
    setrange(std::min(from, row), std::max(from, row), true);
    anchor_ = from;
    current_ = row;
}

void RowSelection::toggle(std::int32_t row) {
    setrange(row, row, !isselected(row));
    current_ = row;
    anchor_ = row;
}

void RowSelection::moveto(std::int32_t row) {
    current_ = row;
}

void RowSelection::selectall() {
    setrange(0, count_ - 1, true);
}

void RowSelection::clear() {
    std::fill(words_.begin(), words_.end(), 0);
    lastnth_ = {};
}

// Rows first..last, both included and kept inside the list.
void RowSelection::setrange(std::int32_t first, std::int32_t last, bool on) {
    first = std::max<std::int32_t>(first, 0);
    last = std::min(last, count_ - 1);
    if (first > last) {
        return;
    }
    lastnth_ = {};
    for (auto r = static_cast<std::size_t>(first); r <= static_cast<std::size_t>(last);) {
        const std::size_t word = r / 64;
        const std::size_t end = std::min(static_cast<std::size_t>(last) + 1, (word + 1) * 64);
        const std::size_t width = end - r;
        // A shift by 64 is undefined, so a full word has its own mask. Rows 60..70 take two steps:
        // 4 bits at bit 60, then 7 bits at bit 0 of the next word.
        const std::uint64_t mask =
            (width == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << width) - 1)) << (r % 64);
        words_[word] = on ? words_[word] | mask : words_[word] & ~mask;
        r = end;
    }
}

}  // namespace logutil
