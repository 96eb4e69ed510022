#pragma once

#include <cstddef>
#include <cstdint>

#include "pairs/stringsequence.hpp"

namespace logutil {

// Sorts keys[lo..hi] in text order, moving companions[lo..hi] in step; slots outside the range
// are not touched, and an empty range (hi < lo) touches nothing. A quicksort around the value of
// the middle slot, whose scans both stop at a key equal to it, so equal keys are exchanged with
// each other: not stable, and the order in which equal keys come out is part of its result.
void sortpairs(StringSequence& keys, std::int32_t lo, std::int32_t hi, StringSequence& companions);

// The first step of sortpairs over keys[lo..hi], lo < hi, on the slots themselves: the range is
// partitioned around the value of its middle slot and left in two parts, lo to j and i to hi,
// that the sort then sorts alone, never moving an entry from one into the other; the slots
// between them (if any) are already where the sort leaves them.
void splitpairs(TextSlot* keys, TextSlot* companions, std::int32_t lo, std::int32_t hi,
                std::int32_t& i, std::int32_t& j);

// What sortpairs leaves, slot for slot, at a fraction of its cost on a large range: the keys are
// ranked once by a fast sort, and the same quicksort then runs on the ranks, whose comparisons
// answer exactly as the texts' do but cost an integer's. On up to jobs threads, with the same
// result whatever their number.
void sortpairsbyrank(StringSequence& keys, std::int32_t lo, std::int32_t hi,
                     StringSequence& companions, unsigned jobs = 1);

// The sizes from which sortpairsbyrank takes its faster paths: ranges summarized in runs for
// partitionings that pass runs without a stop in one step, ranges split for several threads, and
// ranges whose keys are ranked in buckets of about perbucket keys. Tests lower them, so that small
// inputs take every path; the result is the same whatever they are.
struct RankSortSizes {
    std::int32_t summarized = 1 << 15;
    std::int32_t threaded = 1 << 14;
    std::size_t bucketed = 4096;
    std::size_t perbucket = 2048;
};
void setranksortsizes(const RankSortSizes& sizes);

}  // namespace logutil
