#include "pairs/sortpairs.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "runtime/parallel.hpp"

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

// A key of the range and its place in it: a short key as its two words, a long one as its first
// eight bytes, with the rest read from its slot only when those are the same.
struct RankedKey {
    std::uint64_t first;
    std::uint64_t second;
    std::uint32_t place;
    bool isinline;
};

// Ranges at least four blocks long are partitioned a block at a time first.
constexpr std::int32_t rankblock = 32;

// The swaps of the partitioning loop of sortranks for as long as the blocks its two scans look at
// next lie apart, found without a branch a place: the scan from the left stops at the places of
// items of the pivot's rank or more, the scan from the right at those of its rank or less, and
// the k-th stop of each is swapped with the k-th of the other, as the loop does while its scans
// have not met. Both scans see only items no swap has moved yet. Leaves i and j where the loop
// leaves them after the same swaps, for the loop to go on from there.
void partitionblocks(std::uint64_t* items, std::uint64_t below, std::uint64_t above,
                     std::int32_t& i, std::int32_t& j) {
    std::int32_t left[rankblock];
    std::int32_t right[rankblock];
    std::int32_t leftcount = 0;
    std::int32_t leftused = 0;
    std::int32_t rightcount = 0;
    std::int32_t rightused = 0;
    // The next place each scan looks at.
    std::int32_t leftnext = i;
    std::int32_t rightnext = j;
    for (;;) {
        if (leftused == leftcount) {
            if (leftnext + rankblock - 1 > rightnext) {
                return;
            }
            leftcount = 0;
            leftused = 0;
            for (std::int32_t k = 0; k < rankblock; ++k) {
                left[leftcount] = leftnext + k;
                leftcount += items[leftnext + k] >= below ? 1 : 0;
            }
            leftnext += rankblock;
        }
        if (rightused == rightcount) {
            if (rightnext - rankblock + 1 < leftnext) {
                return;
            }
            rightcount = 0;
            rightused = 0;
            for (std::int32_t k = 0; k < rankblock; ++k) {
                right[rightcount] = rightnext - k;
                rightcount += items[rightnext - k] <= above ? 1 : 0;
            }
            rightnext -= rankblock;
        }
        for (; leftused < leftcount && rightused < rightcount; ++leftused, ++rightused) {
            std::swap(items[left[leftused]], items[right[rightused]]);
            i = left[leftused] + 1;
            j = right[rightused] - 1;
        }
    }
}

// One partitioning of sortslots, step for step, on ranks: each item holds in its high half the
// rank of a key and in its low half the place in the range that key came from, so that an item
// is compared with the pivot's rank, and moved, as one integer. Items of one rank compare equal
// to that rank whatever their places. The range from lo to hi is left in two, lo to j and i to hi,
// that are then sorted alone.
void partitionranks(std::uint64_t* items, std::int32_t lo, std::int32_t hi, std::int32_t& i,
                    std::int32_t& j) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    // Below: a lower rank; above: a higher one.
    const std::uint64_t below = items[mid] & ~std::uint64_t{0xffffffff};
    const std::uint64_t above = below | 0xffffffff;
    i = lo;
    j = hi;
    if (hi - lo >= 4 * rankblock) {
        partitionblocks(items, below, above, i, j);
    }
    while (i <= j) {
        while (items[i] < below && i < hi) {
            ++i;
        }
        while (above < items[j] && j > lo) {
            --j;
        }
        if (i < j) {
            std::swap(items[i], items[j]);
        }
        if (i > j) {
            break;
        }
        ++i;
        --j;
    }
}

// The same quicksort as sortslots on ranks.
void sortranks(std::uint64_t* items, std::int32_t lo, std::int32_t hi) {
    while (lo < hi) {
        std::int32_t i = 0;
        std::int32_t j = 0;
        partitionranks(items, lo, hi, i, j);
        if (j - lo < hi - i) {
            sortranks(items, lo, j);
            lo = i;
        } else {
            sortranks(items, i, hi);
            hi = j;
        }
    }
}

// The same on up to jobs threads. The ranges sortranks splits a range into are sorted alone, no
// item ever moving from one into another, so the ranges are split the same way, the biggest
// first, until there are a few for every thread, and each is then sorted on a thread of its own:
// the items end as on one thread.
void sortranks(std::uint64_t* items, std::int32_t lo, std::int32_t hi, unsigned jobs) {
    constexpr std::int32_t worththreads = 1 << 14;
    if (jobs <= 1 || hi - lo < worththreads) {
        sortranks(items, lo, hi);
        return;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges{{lo, hi}};
    const std::size_t enough = 8 * std::size_t{jobs};
    const auto size = [](const std::pair<std::int32_t, std::int32_t>& range) {
        return range.second - range.first;
    };
    while (ranges.size() < enough) {
        const auto biggest =
            std::max_element(ranges.begin(), ranges.end(),
                             [&](const auto& a, const auto& b) { return size(a) < size(b); });
        if (size(*biggest) < worththreads / 4) {
            break;
        }
        const auto [from, to] = *biggest;
        std::int32_t i = 0;
        std::int32_t j = 0;
        partitionranks(items, from, to, i, j);
        *biggest = {from, j};
        ranges.emplace_back(i, to);
    }
    runparallel(ranges.size(), jobs,
                [&](std::size_t k) { sortranks(items, ranges[k].first, ranges[k].second); });
}

// Sorts first to last on up to jobs threads: pieces sorted each on a thread of its own, then
// merged two by two, round after round.
template <class Iterator, class Before>
void sortonthreads(Iterator first, Iterator last, const Before& before, unsigned jobs) {
    const auto size = static_cast<std::size_t>(last - first);
    const std::size_t pieces = std::min<std::size_t>(jobs, size / 4096);
    if (pieces <= 1) {
        std::sort(first, last, before);
        return;
    }
    std::vector<std::ptrdiff_t> cuts;
    for (std::size_t k = 0; k <= pieces; ++k) {
        cuts.push_back(static_cast<std::ptrdiff_t>(size * k / pieces));
    }
    runparallel(pieces, jobs,
                [&](std::size_t k) { std::sort(first + cuts[k], first + cuts[k + 1], before); });
    for (std::size_t width = 1; width < pieces; width *= 2) {
        runparallel((pieces + 2 * width - 1) / (2 * width), jobs, [&](std::size_t g) {
            const std::size_t lo = 2 * width * g;
            const std::size_t mid = lo + width;
            const std::size_t hi = std::min(lo + 2 * width, pieces);
            if (mid < hi) {
                std::inplace_merge(first + cuts[lo], first + cuts[mid], first + cuts[hi], before);
            }
        });
    }
}

}  // namespace

void sortpairsbyrank(StringSequence& keys, std::int32_t lo, std::int32_t hi,
                     StringSequence& companions, unsigned jobs) {
    if (hi <= lo) {
        return;
    }
    TextSlot* const keyslots = keys.mutableslots() + lo;
    TextSlot* const companionslots = companions.mutableslots() + lo;
    const auto n = static_cast<std::size_t>(hi - lo) + 1;
    const auto keyof = [keyslots](std::size_t k) {
        const TextSlot& key = keyslots[k];
        return key.isinline() ? RankedKey{key.firstword(), key.secondword(),
                                          static_cast<std::uint32_t>(k), true}
                              : RankedKey{key.prefix(), 0, static_cast<std::uint32_t>(k), false};
    };
    const auto compare = [keyslots](const RankedKey& a, const RankedKey& b) {
        if (a.first != b.first) {
            return a.first < b.first ? -1 : 1;
        }
        if (a.isinline && b.isinline) {
            return a.second == b.second ? 0 : (a.second < b.second ? -1 : 1);
        }
        return comparetexts(keyslots[a.place], keyslots[b.place]);
    };
    // The keys are dealt out by their first two bytes into piles that stand in text order, and
    // each pile is sorted alone: many small sorts that stay in the cache, and fewer comparisons
    // than one sort of them all. A few keys are sorted as one pile.
    const int pilebits = n >= 4096 ? 16 : 0;
    const auto pileof = [pilebits](const RankedKey& key) {
        return pilebits == 0 ? std::size_t{0}
                             : static_cast<std::size_t>(key.first >> (64 - pilebits));
    };
    std::vector<RankedKey> unsorted(n);
    std::vector<std::uint32_t> starts((std::size_t{1} << pilebits) + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
        unsorted[k] = keyof(k);
        ++starts[pileof(unsorted[k]) + 1];
    }
    for (std::size_t pile = 1; pile < starts.size(); ++pile) {
        starts[pile] += starts[pile - 1];
    }
    std::vector<RankedKey> order(n);
    {
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        for (const RankedKey& key : unsorted) {
            order[next[pileof(key)]++] = key;
        }
    }
    const auto before = [&compare](const RankedKey& a, const RankedKey& b) {
        return compare(a, b) < 0;
    };
    // The piles in groups of about the same size, several a thread. Keys that compare equal
    // take one rank in whatever order their pile's sort leaves them.
    std::vector<std::size_t> groups{0};
    const std::size_t groupsize = std::max<std::size_t>(n / (8 * std::max(jobs, 1u)), 4096);
    for (std::size_t pile = 0; pile + 1 < starts.size(); ++pile) {
        if (starts[pile + 1] - starts[groups.back()] >= groupsize || pile + 2 == starts.size()) {
            groups.push_back(pile + 1);
        }
    }
    runparallel(groups.size() - 1, jobs, [&](std::size_t g) {
        for (std::size_t pile = groups[g]; pile < groups[g + 1]; ++pile) {
            const std::size_t size = starts[pile + 1] - starts[pile];
            if (size > 1 && size <= groupsize) {
                std::sort(order.begin() + starts[pile], order.begin() + starts[pile + 1], before);
            }
        }
    });
    // A pile bigger than a group, as when most keys found begin alike, is sorted on every thread.
    for (std::size_t pile = 0; pile + 1 < starts.size(); ++pile) {
        if (starts[pile + 1] - starts[pile] > groupsize) {
            sortonthreads(order.begin() + starts[pile], order.begin() + starts[pile + 1], before,
                          jobs);
        }
    }
    // Each key's rank with its place, in the order of the places.
    std::vector<std::uint64_t> items(n);
    std::uint64_t rank = 0;
    for (std::size_t k = 0; k < n; ++k) {
        rank += k > 0 && compare(order[k - 1], order[k]) != 0 ? 1 : 0;
        items[order[k].place] = rank << 32 | order[k].place;
    }
    if (rank + 1 == n) {
        // Every key differs from every other, so any sort puts them in the one order there is.
        for (std::size_t k = 0; k < n; ++k) {
            items[k] = order[k].place;
        }
    } else {
        sortranks(items.data(), 0, static_cast<std::int32_t>(n) - 1, jobs);
    }
    const std::vector<TextSlot> fromkeys(keyslots, keyslots + n);
    const std::vector<TextSlot> fromcompanions(companionslots, companionslots + n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto place = static_cast<std::uint32_t>(items[k]);
        keyslots[k] = fromkeys[place];
        companionslots[k] = fromcompanions[place];
    }
}

void sortpairs(StringSequence& keys, std::int32_t lo, std::int32_t hi, StringSequence& companions) {
    if (hi <= lo) {
        return;
    }
    sortslots(keys.mutableslots(), companions.mutableslots(), lo, hi);
}

}  // namespace logutil
