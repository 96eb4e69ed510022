#pragma once

#include <cstdint>
#include <vector>

namespace logutil {

// Which rows of a list are selected, which row has the keyboard's cursor, and the row a Shift
// selection grows from. One bit a row, so a million rows cost 125 KB and selecting all of them
// is a fill of words.
class RowSelection {
public:
    // count rows, none of them selected, no current row.
    void reset(std::int32_t count);

    std::int32_t count() const { return count_; }
    bool isselected(std::int32_t row) const;
    bool empty() const;
    std::int32_t selectedcount() const;
    // The row that is the nth selected one, counted from 0 in order, or -1 past the last. Asked
    // for n = 0, 1, 2 and on, each answer goes on from where the one before it stopped.
    std::int32_t nthselected(std::int32_t n) const;
    // The selected rows in order, from first to last, each given to visit.
    template <typename Visit>
    void foreachselected(Visit visit) const;

    std::int32_t current() const { return current_; }
    std::int32_t anchor() const { return anchor_; }

    // The row alone, with the cursor and the anchor on it.
    void selectonly(std::int32_t row);
    // The rows from the anchor to row, alone or added to those selected; the cursor moves to row.
    void extendto(std::int32_t row, bool keep);
    // The row selected or cleared; the cursor and the anchor move to it.
    void toggle(std::int32_t row);
    // The cursor moves to row, the selection stays as it is.
    void moveto(std::int32_t row);
    void selectall();
    // No row selected; the cursor and the anchor stay.
    void clear();

    // The rows selected or cleared since the last call, in order, no more than most of them, with
    // the current row first when it is one of them. A change of a million rows takes a pass over
    // 16 thousand words.
    std::vector<std::int32_t> takechanges(std::size_t most);

private:
    void setrange(std::int32_t first, std::int32_t last, bool on);

    // Where the last nthselected stopped: the word holding its row and the selected rows before it.
    struct Place {
        std::int32_t n = -1;
        std::size_t word = 0;
        std::int32_t before = 0;
    };

    std::vector<std::uint64_t> words_;
    mutable Place lastnth_;
    std::vector<std::uint64_t> taken_;
    std::int32_t count_ = 0;
    std::int32_t current_ = -1;
    std::int32_t anchor_ = -1;
};

template <typename Visit>
void RowSelection::foreachselected(Visit visit) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
        for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
            visit(static_cast<std::int32_t>(w * 64 +
                                            static_cast<std::size_t>(__builtin_ctzll(bits))));
        }
    }
}

}  // namespace logutil
