#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pairs/pairlist.hpp"

namespace logutil {

// Pairs to be put in the order sortpairs leaves them by one of their two sequences, sorted only
// as far as the rows asked for need: a range is partitioned only when a row asked for lies in
// it, and the rest is sorted when asked to, a piece at a time or at once. The sort sorts the two
// parts of a partitioned range alone, never moving an entry from one into the other, so every
// row asked for is already where the whole sort leaves it, and so is every row once all is done.
class PendingSort {
public:
    PendingSort() = default;
    // The pairs of found, in any order, sorted by their addresses or by their aliases.
    PendingSort(PairList found, bool byaddress);

    std::int32_t count() const { return pairs_.count; }
    bool done() const { return pending_.empty(); }

    // Rows from to to (clamped to the pairs) in their places.
    void settle(std::int32_t from, std::int32_t to);
    // Sorts a piece of what is left, of at most about a few tens of thousands of pairs, the rows
    // nearest the top first; whether all is sorted now.
    bool step();
    // Sorts all that is left.
    void finish();

    // The pairs: the rows settled, and all of them once done, in their final order.
    const PairList& pairs() const { return pairs_; }

private:
    // Sorts pending range k whole, and drops it.
    void sortrange(std::size_t k);
    // Sorts lo to hi whole: by the quicksort's own partitionings, and by rank where they split
    // the range badly.
    void sortwhole(std::int32_t lo, std::int32_t hi);
    // Partitions pending range k once, putting its parts in its place.
    void splitrange(std::size_t k);

    // Whether ranges are still partitioned one step at a time: not once the partitionings have
    // passed over a few times as many entries as there are, as on a shape where they split off
    // little; the ranked sort of a whole range then costs less.
    bool splitting() const;

    PairList pairs_;
    bool byaddress_ = false;
    // The ranges not sorted yet, apart and in order; every slot outside them is in its place.
    std::vector<std::pair<std::int32_t, std::int32_t>> pending_;
    // The entries the partitionings have passed over.
    std::int64_t splitwork_ = 0;
};

}  // namespace logutil
