#include "pairs/sortpairs.hpp"

#include <utility>

namespace logutil {

namespace {

void sortslots(TextSlot* keys, TextSlot* companions, std::int32_t lo, std::int32_t hi) {
    // The two parts are disjoint: the smaller one is sorted by a call and the larger by the
    // loop, which bounds the depth; the slots each part ends with are those that sorting the
    // left part and then the right one gives.
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        // A copy of the slot: its text stays where it is when the slot's entry moves.
        const TextSlot pivot = keys[mid];
        std::int32_t i = lo;
        std::int32_t j = hi;
        while (i <= j) {
            while (comparetexts(keys[i], pivot) < 0 && i < hi) {
                ++i;
            }
            while (comparetexts(pivot, keys[j]) < 0 && j > lo) {
                --j;
            }
            if (i < j) {
                std::swap(companions[i], companions[j]);
                std::swap(keys[i], keys[j]);
            }
            if (i > j) {
                break;
            }
            ++i;
            --j;
        }
        if (j - lo < hi - i) {
            sortslots(keys, companions, lo, j);
            lo = i;
        } else {
            sortslots(keys, companions, i, hi);
            hi = j;
        }
    }
}

}  // namespace

void sortpairs(StringSequence& keys, std::int32_t lo, std::int32_t hi, StringSequence& companions) {
    if (hi <= lo) {
        return;
    }
    sortslots(keys.mutableslots(), companions.mutableslots(), lo, hi);
}

}  // namespace logutil
