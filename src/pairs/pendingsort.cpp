#include "pairs/pendingsort.hpp"

#include <algorithm>

#include "pairs/sortpairs.hpp"

namespace logutil {

namespace {

// A range this short that holds a row asked for is sorted whole rather than partitioned again.
constexpr std::int32_t shortrange = 64;
// Up to this size a range is sorted by the plain quicksort, which for so few costs less than
// partitioning them a block at a time.
constexpr std::int32_t plainrange = 128;
// A piece of the sort left for later is a range of at most this size, sorted whole; a longer one
// is partitioned first.
constexpr std::int32_t steprange = 1 << 15;

}  // namespace

PendingSort::PendingSort(PairList found, bool byaddress)
    : pairs_(std::move(found)), byaddress_(byaddress) {
    if (pairs_.count > 1) {
        pending_.emplace_back(0, pairs_.count - 1);
    }
}

void PendingSort::sortrange(std::size_t k) {
    const auto [lo, hi] = pending_[k];
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(k));
    sortwhole(lo, hi);
}

void PendingSort::sortwhole(std::int32_t lo, std::int32_t hi) {
    StringSequence& keys = byaddress_ ? pairs_.addresses : pairs_.aliases;
    StringSequence& companions = byaddress_ ? pairs_.aliases : pairs_.addresses;
    // The quicksort itself, its partitionings a block of keys at a time, while they split the
    // range about as well as they do on keys in no order, in order or reversed: about n log n
    // entries passed over in all. On a shape they split badly, such as two sorted halves, the
    // ranges left are sorted by rank, whose partitionings pass runs without a stop in one step.
    const std::int64_t size = std::int64_t{hi} - lo + 1;
    std::int64_t budget = -1;
    if (splitting()) {
        budget = 4096;
        for (std::int64_t left = size; left > 1; left /= 2) {
            budget += 2 * size;
        }
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges{{lo, hi}};
    TextSlot* const keyslots = keys.mutableslots();
    TextSlot* const companionslots = companions.mutableslots();
    while (!ranges.empty()) {
        auto [from, to] = ranges.back();
        ranges.pop_back();
        while (from < to) {
            if (to - from < plainrange) {
                sortpairs(keys, from, to, companions);
                break;
            }
            if (budget < 0) {
                sortpairsbyrank(keys, from, to, companions);
                break;
            }
            std::int32_t i = 0;
            std::int32_t j = 0;
            splitpairs(keyslots, companionslots, from, to, i, j);
            budget -= to - from + 1;
            // The larger part later, the smaller one now: at most a part a halving waits.
            if (j - from < to - i) {
                ranges.emplace_back(i, to);
                to = j;
            } else {
                ranges.emplace_back(from, j);
                from = i;
            }
        }
    }
}

void PendingSort::splitrange(std::size_t k) {
    const auto [lo, hi] = pending_[k];
    StringSequence& keys = byaddress_ ? pairs_.addresses : pairs_.aliases;
    StringSequence& companions = byaddress_ ? pairs_.aliases : pairs_.addresses;
    std::int32_t i = 0;
    std::int32_t j = 0;
    splitpairs(keys.mutableslots(), companions.mutableslots(), lo, hi, i, j);
    splitwork_ += hi - lo + 1;
    // The parts of more than one slot, in order, in the range's place; the slots between them,
    // and a part of one slot, are in their places.
    const auto at = pending_.begin() + static_cast<std::ptrdiff_t>(k);
    if (lo < j && i < hi) {
        *at = {lo, j};
        pending_.insert(at + 1, {i, hi});
    } else if (lo < j) {
        *at = {lo, j};
    } else if (i < hi) {
        *at = {i, hi};
    } else {
        pending_.erase(at);
    }
}

bool PendingSort::splitting() const {
    // A shape that the partitionings split badly, such as two sorted halves, could take them
    // many passes over the same entries: past a few passes over all, ranges are sorted whole.
    return splitwork_ <= 4 * std::int64_t{pairs_.count} + 65536;
}

void PendingSort::settle(std::int32_t from, std::int32_t to) {
    from = std::max(from, 0);
    to = std::min(to, pairs_.count - 1);
    while (from <= to && !pending_.empty()) {
        // The first range that ends at from or after it.
        const auto it = std::lower_bound(
            pending_.begin(), pending_.end(), from,
            [](const std::pair<std::int32_t, std::int32_t>& range, std::int32_t row) {
                return range.second < row;
            });
        if (it == pending_.end() || it->first > to) {
            return;
        }
        const auto k = static_cast<std::size_t>(it - pending_.begin());
        if (it->second - it->first < shortrange || (it->first >= from && it->second <= to) ||
            !splitting()) {
            sortrange(k);
        } else {
            splitrange(k);
        }
    }
}

bool PendingSort::step() {
    if (!pending_.empty()) {
        if (pending_.front().second - pending_.front().first >= steprange && splitting()) {
            splitrange(0);
        } else {
            sortrange(0);
        }
    }
    return pending_.empty();
}

void PendingSort::finish() {
    while (!pending_.empty()) {
        sortrange(pending_.size() - 1);
    }
}

}  // namespace logutil
