#include "runtime/text.hpp"
#include "workspace/workspace.hpp"

#include <utility>

namespace logutil {

void Workspace::sortpairs(StringSequence& keys, std::int32_t lo, std::int32_t hi,
                          StringSequence& companions) {
    // Quicksort around the value of the middle slot. The order in which equal keys come out is
    // the one this partitioning gives, so it must not change. The two parts are disjoint: the
    // smaller one is sorted by a call and the larger by the loop, which bounds the depth.
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        const std::string pivot = keys[mid];
        std::int32_t i = lo;
        std::int32_t j = hi;
        while (i <= j) {
            while (comparetext(keys[i], pivot) < 0 && i < hi) {
                ++i;
            }
            while (comparetext(pivot, keys[j]) < 0 && j > lo) {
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
            sortpairs(keys, lo, j, companions);
            lo = i;
        } else {
            sortpairs(keys, i, hi, companions);
            hi = j;
        }
    }
}

}  // namespace logutil
