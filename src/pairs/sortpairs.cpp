#include "pairs/sortpairs.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/largepages.hpp"
#include "runtime/parallel.hpp"

namespace logutil {

namespace {

// The partitioning loop of the quicksort around pivot, on from the scans' places i and j.
void splitslotsfrom(TextSlot* keys, TextSlot* companions, const TextSlot& pivot, std::int32_t lo,
                    std::int32_t hi, std::int32_t& i, std::int32_t& j) {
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
}

// One partitioning of the quicksort around the value of the middle slot.
void splitslots(TextSlot* keys, TextSlot* companions, std::int32_t lo, std::int32_t hi,
                std::int32_t& i, std::int32_t& j) {
    // A copy of the slot: its text stays where it is when the slot's entry moves.
    const TextSlot pivot = keys[lo + (hi - lo) / 2];
    i = lo;
    j = hi;
    splitslotsfrom(keys, companions, pivot, lo, hi, i, j);
}

// The swaps of the partitioning loop of splitslots for as long as the blocks its two scans look
// at next lie apart, as partitionblocks finds them on ranks: the scan from the left stops at the
// keys that do not sort before the pivot, the scan from the right at those the pivot does not
// sort before, each found a block at a time without a branch a key, and the k-th stop of each is
// swapped with the k-th of the other. Leaves i and j where the loop stands after the same swaps.
constexpr std::int32_t slotblock = 32;

void splitslotblocks(TextSlot* keys, TextSlot* companions, const TextSlot& pivot,
                     std::int32_t& i, std::int32_t& j) {
    std::int32_t left[slotblock];
    std::int32_t right[slotblock];
    std::int32_t leftcount = 0;
    std::int32_t leftused = 0;
    std::int32_t rightcount = 0;
    std::int32_t rightused = 0;
    std::int32_t leftnext = i;
    std::int32_t rightnext = j;
    for (;;) {
        if (leftused == leftcount) {
            if (leftnext + slotblock - 1 > rightnext) {
                break;
            }
            leftcount = 0;
            leftused = 0;
            for (std::int32_t k = 0; k < slotblock; ++k) {
                left[leftcount] = leftnext + k;
                leftcount += comparetexts(keys[leftnext + k], pivot) >= 0 ? 1 : 0;
            }
            leftnext += slotblock;
        }
        if (rightused == rightcount) {
            if (rightnext - slotblock + 1 < leftnext) {
                break;
            }
            rightcount = 0;
            rightused = 0;
            for (std::int32_t k = 0; k < slotblock; ++k) {
                right[rightcount] = rightnext - k;
                rightcount += comparetexts(pivot, keys[rightnext - k]) >= 0 ? 1 : 0;
            }
            rightnext -= slotblock;
        }
        for (; leftused < leftcount && rightused < rightcount; ++leftused, ++rightused) {
            std::swap(companions[left[leftused]], companions[right[rightused]]);
            std::swap(keys[left[leftused]], keys[right[rightused]]);
            i = left[leftused] + 1;
            j = right[rightused] - 1;
        }
    }
    // Every place a scan passed before where it stands, and not yet swapped, holds no stop.
    if (leftused == leftcount && leftnext > i && leftnext <= j) {
        i = leftnext;
    }
    if (rightused == rightcount && rightnext < j && rightnext >= i) {
        j = rightnext;
    }
}

void sortslots(TextSlot* keys, TextSlot* companions, std::int32_t lo, std::int32_t hi) {
    // The two parts are disjoint: the smaller one is sorted by a call and the larger by the
    // loop, which bounds the depth; the slots each part ends with are those that sorting the
    // left part and then the right one gives.
    while (lo < hi) {
        std::int32_t i = 0;
        std::int32_t j = 0;
        splitslots(keys, companions, lo, hi, i, j);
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

// The least and the greatest rank of each run of summaryblock items of a big range, from its
// first item on: a scan for items of a pivot's rank or more passes a run whose greatest is below
// it in one step, and so does a scan for the pivot's rank or less a run whose least is above it;
// the same for groups of summarygroup runs, which a scan through many runs passes faster still.
// A partitioning uses and keeps up only the runs and groups that lie wholly within its range, so
// that ranges partitioned at once on several threads never share one. Their figures are exact,
// or, where items moved, worked out again before the partitioning returns.
constexpr std::int32_t summaryblock = 64;
constexpr std::int32_t summarygroup = 64;
constexpr std::int32_t groupitems = summaryblock * summarygroup;

struct Summaries {
    std::int32_t base = 0;  // the place of the first run's first item
    std::vector<std::uint32_t> least;
    std::vector<std::uint32_t> most;
    std::vector<std::uint32_t> groupleast;
    std::vector<std::uint32_t> groupmost;

    std::int32_t groupof(std::int32_t place) const { return (place - base) / groupitems; }
    std::int32_t groupstart(std::int32_t group) const { return base + group * groupitems; }
    bool groupwithin(std::int32_t group, std::int32_t lo, std::int32_t hi) const {
        return group < static_cast<std::int32_t>(groupmost.size()) && groupstart(group) >= lo &&
               groupstart(group) + groupitems - 1 <= hi;
    }
    void workoutgroup(std::int32_t group) {
        const auto first = static_cast<std::ptrdiff_t>(group) * summarygroup;
        groupleast[static_cast<std::size_t>(group)] =
            *std::min_element(least.begin() + first, least.begin() + first + summarygroup);
        groupmost[static_cast<std::size_t>(group)] =
            *std::max_element(most.begin() + first, most.begin() + first + summarygroup);
    }

    std::int32_t runof(std::int32_t place) const { return (place - base) / summaryblock; }
    std::int32_t runstart(std::int32_t run) const { return base + run * summaryblock; }
    // Whether run lies wholly within lo to hi.
    bool within(std::int32_t run, std::int32_t lo, std::int32_t hi) const {
        return runstart(run) >= lo && runstart(run) + summaryblock - 1 <= hi;
    }
    void workout(const std::uint64_t* items, std::int32_t run) {
        std::uint32_t low = 0xffffffff;
        std::uint32_t high = 0;
        const std::int32_t from = runstart(run);
        for (std::int32_t k = from; k < from + summaryblock; ++k) {
            const auto rank = static_cast<std::uint32_t>(items[k] >> 32);
            low = std::min(low, rank);
            high = std::max(high, rank);
        }
        least[static_cast<std::size_t>(run)] = low;
        most[static_cast<std::size_t>(run)] = high;
    }
};

// The runs whose items a partitioning moved, each once, to be worked out again.
class MovedRuns {
public:
    MovedRuns(Summaries* summaries, std::int32_t lo, std::int32_t hi)
        : summaries_(summaries), lo_(lo), hi_(hi) {}

    // A place the scan from the left swapped, and one the scan from the right swapped: each scan
    // moves one way, so a run it comes back to is the one it swapped in last.
    void movedleft(std::int32_t place) { note(place, lastleft_); }
    void movedright(std::int32_t place) { note(place, lastright_); }

    void workout(const std::uint64_t* items) {
        if (summaries_ == nullptr) {
            return;
        }
        std::sort(runs_.begin(), runs_.end());
        runs_.erase(std::unique(runs_.begin(), runs_.end()), runs_.end());
        for (const std::int32_t run : runs_) {
            summaries_->workout(items, run);
        }
        // The groups, once their runs are all worked out.
        std::int32_t lastgroup = -1;
        for (const std::int32_t run : runs_) {
            const std::int32_t group = run / summarygroup;
            if (group != lastgroup && summaries_->groupwithin(group, lo_, hi_)) {
                summaries_->workoutgroup(group);
                lastgroup = group;
            }
        }
    }

private:
    void note(std::int32_t place, std::int32_t& last) {
        if (summaries_ == nullptr) {
            return;
        }
        const std::int32_t run = summaries_->runof(place);
        if (run != last && summaries_->within(run, lo_, hi_)) {
            runs_.push_back(run);
            last = run;
        }
    }

    Summaries* summaries_;
    std::int32_t lo_;
    std::int32_t hi_;
    std::int32_t lastleft_ = -1;
    std::int32_t lastright_ = -1;
    std::vector<std::int32_t> runs_;
};

// The swaps of the partitioning loop of sortranks for as long as the blocks its two scans look at
// next lie apart, found without a branch a place: the scan from the left stops at the places of
// items of the pivot's rank or more, the scan from the right at those of its rank or less, and
// the k-th stop of each is swapped with the k-th of the other, as the loop does while its scans
// have not met. Both scans see only items no swap has moved yet, and pass runs of items that hold
// no stop of theirs in one step where the summaries tell. Leaves i and j where the loop stands
// after the same swaps, for the loop to go on from there: just after the last swap, or where a
// scan has got to when every stop it found has been swapped.
void partitionblocks(std::uint64_t* items, std::uint64_t below, std::uint64_t above,
                     std::int32_t lo, std::int32_t hi, std::int32_t& i, std::int32_t& j,
                     const Summaries* summaries, MovedRuns& moved) {
    std::int32_t left[rankblock];
    std::int32_t right[rankblock];
    std::int32_t leftcount = 0;
    std::int32_t leftused = 0;
    std::int32_t rightcount = 0;
    std::int32_t rightused = 0;
    // The next place each scan looks at.
    std::int32_t leftnext = i;
    std::int32_t rightnext = j;
    const auto pivotrank = static_cast<std::uint32_t>(below >> 32);
    const auto finish = [&] {
        // Every place a scan passed before where it stands, and not yet swapped, holds no stop.
        if (leftused == leftcount && leftnext > i && leftnext <= j) {
            i = leftnext;
        }
        if (rightused == rightcount && rightnext < j && rightnext >= i) {
            j = rightnext;
        }
    };
    for (;;) {
        if (leftused == leftcount) {
            if (summaries != nullptr) {
                for (;;) {
                    const std::int32_t group = summaries->groupof(leftnext);
                    const std::int32_t groupend = summaries->groupstart(group) + groupitems - 1;
                    if (groupend <= rightnext && summaries->groupwithin(group, lo, hi) &&
                        summaries->groupmost[static_cast<std::size_t>(group)] < pivotrank) {
                        leftnext = groupend + 1;
                        continue;
                    }
                    const std::int32_t run = summaries->runof(leftnext);
                    const std::int32_t end = summaries->runstart(run) + summaryblock - 1;
                    if (end > rightnext || !summaries->within(run, lo, hi) ||
                        summaries->most[static_cast<std::size_t>(run)] >= pivotrank) {
                        break;
                    }
                    leftnext = end + 1;
                }
            }
            if (leftnext + rankblock - 1 > rightnext) {
                finish();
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
            if (summaries != nullptr) {
                for (;;) {
                    const std::int32_t group = summaries->groupof(rightnext);
                    const std::int32_t groupstart = summaries->groupstart(group);
                    if (groupstart >= leftnext && summaries->groupwithin(group, lo, hi) &&
                        summaries->groupleast[static_cast<std::size_t>(group)] > pivotrank) {
                        rightnext = groupstart - 1;
                        continue;
                    }
                    const std::int32_t run = summaries->runof(rightnext);
                    const std::int32_t start = summaries->runstart(run);
                    if (start < leftnext || !summaries->within(run, lo, hi) ||
                        summaries->least[static_cast<std::size_t>(run)] <= pivotrank) {
                        break;
                    }
                    rightnext = start - 1;
                }
            }
            if (rightnext - rankblock + 1 < leftnext) {
                finish();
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
            moved.movedleft(left[leftused]);
            moved.movedright(right[rightused]);
            i = left[leftused] + 1;
            j = right[rightused] - 1;
        }
    }
}

// Sizes from which the ranked sort takes its faster paths.
RankSortSizes ranksizes;

// One partitioning of sortslots, step for step, on ranks: each item holds in its high half the
// rank of a key and in its low half the place in the range that key came from, so that an item
// is compared with the pivot's rank, and moved, as one integer. Items of one rank compare equal
// to that rank whatever their places. The range from lo to hi is left in two, lo to j and i to hi,
// that are then sorted alone.
void partitionranks(std::uint64_t* items, std::int32_t lo, std::int32_t hi, std::int32_t& i,
                    std::int32_t& j, Summaries* summaries) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    // Below: a lower rank; above: a higher one.
    const std::uint64_t below = items[mid] & ~std::uint64_t{0xffffffff};
    const std::uint64_t above = below | 0xffffffff;
    i = lo;
    j = hi;
    if (summaries != nullptr && hi - lo < ranksizes.summarized) {
        summaries = nullptr;
    }
    MovedRuns moved(summaries, lo, hi);
    if (hi - lo >= 4 * rankblock) {
        partitionblocks(items, below, above, lo, hi, i, j, summaries, moved);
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
            moved.movedleft(i);
            moved.movedright(j);
        }
        if (i > j) {
            break;
        }
        ++i;
        --j;
    }
    moved.workout(items);
}

// The same quicksort as sortslots on ranks.
void sortranks(std::uint64_t* items, std::int32_t lo, std::int32_t hi, Summaries* summaries) {
    while (lo < hi) {
        std::int32_t i = 0;
        std::int32_t j = 0;
        partitionranks(items, lo, hi, i, j, summaries);
        if (j - lo < hi - i) {
            sortranks(items, lo, j, summaries);
            lo = i;
        } else {
            sortranks(items, i, hi, summaries);
            hi = j;
        }
    }
}

// The same on up to jobs threads. The ranges sortranks splits a range into are sorted alone, no
// item ever moving from one into another, so each can be taken up by whichever thread is free,
// in any order, and the items end as on one thread. A range bigger than a thread's share is split
// as sortranks splits it and its two parts handed back; a smaller one is sorted whole. The
// biggest range waiting is taken first, so that the chain of splits of one big range (as two
// sorted halves give) goes on while the parts it split off are sorted beside it.
void sortranks(std::uint64_t* items, std::int32_t lo, std::int32_t hi, unsigned jobs) {
    Summaries summaries;
    Summaries* const summarized = hi - lo >= ranksizes.summarized ? &summaries : nullptr;
    if (summarized != nullptr) {
        summaries.base = lo;
        const auto runs = static_cast<std::size_t>((hi - lo + 1) / summaryblock);
        summaries.least.resize(runs);
        summaries.most.resize(runs);
        runparallel(std::min<std::size_t>(runs, 8 * std::size_t{std::max(jobs, 1u)}), jobs,
                    [&](std::size_t piece) {
                        const std::size_t pieces =
                            std::min<std::size_t>(runs, 8 * std::size_t{std::max(jobs, 1u)});
                        for (std::size_t run = runs * piece / pieces;
                             run < runs * (piece + 1) / pieces; ++run) {
                            summaries.workout(items, static_cast<std::int32_t>(run));
                        }
                    });
        const std::size_t groups = runs / summarygroup;
        summaries.groupleast.resize(groups);
        summaries.groupmost.resize(groups);
        for (std::size_t group = 0; group < groups; ++group) {
            summaries.workoutgroup(static_cast<std::int32_t>(group));
        }
    }
    if (jobs <= 1 || hi - lo < ranksizes.threaded) {
        sortranks(items, lo, hi, summarized);
        return;
    }
    const std::int32_t share =
        std::max((hi - lo) / (4 * static_cast<std::int32_t>(jobs)), ranksizes.threaded / 4);
    using Range = std::pair<std::int32_t, std::int32_t>;
    const auto smaller = [](const Range& a, const Range& b) {
        return a.second - a.first < b.second - b.first;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Range> waiting{{lo, hi}};  // a heap, the biggest on top
    std::size_t unfinished = 1;            // ranges waiting or in a thread's hands
    std::exception_ptr failure;
    runparallel(jobs, jobs, [&](std::size_t) {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [&] { return !waiting.empty() || unfinished == 0 || failure; });
            if (waiting.empty() || failure) {
                return;
            }
            std::pop_heap(waiting.begin(), waiting.end(), smaller);
            Range range = waiting.back();
            waiting.pop_back();
            held.unlock();
            try {
                // A thread goes on with the bigger part of each split and hands the smaller on:
                // at once where it is to be split again, else once its own part is small, so
                // that a long chain of small splits (two sorted halves make one) runs with the
                // other threads idle rather than sharing a core with them.
                std::vector<Range> handed;
                const auto handon = [&] {
                    const std::lock_guard<std::mutex> adding(lock);
                    for (const Range& part : handed) {
                        waiting.push_back(part);
                        std::push_heap(waiting.begin(), waiting.end(), smaller);
                    }
                    unfinished += handed.size();
                    changed.notify_all();
                    handed.clear();
                };
                while (range.second - range.first > share) {
                    std::int32_t i = 0;
                    std::int32_t j = 0;
                    partitionranks(items, range.first, range.second, i, j, summarized);
                    Range left{range.first, j};
                    Range right{i, range.second};
                    if (smaller(right, left)) {
                        std::swap(left, right);
                    }
                    range = right;
                    if (left.first < left.second) {
                        handed.push_back(left);
                        if (left.second - left.first > share) {
                            handon();
                        }
                    }
                }
                if (!handed.empty()) {
                    handon();
                }
                if (range.first < range.second) {
                    sortranks(items, range.first, range.second, summarized);
                }
            } catch (...) {
                held.lock();
                if (!failure) {
                    failure = std::current_exception();
                }
                changed.notify_all();
                return;
            }
            held.lock();
            if (--unfinished == 0) {
                changed.notify_all();
            }
        }
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Memory for count items that are all written before they are read: not cleared first, so that
// each page is first touched by the thread that fills it, and on large pages where the system
// allows, so that the threads do not all wait on the small pages' faults.
template <class T>
struct Uncleared {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    explicit Uncleared(std::size_t count)
        : bytes(std::max<std::size_t>(count, 1) * sizeof(T)),
          memory(static_cast<T*>(allocatelarge(bytes, alignof(T)))) {}
    ~Uncleared() { freelarge(memory, bytes, alignof(T)); }
    Uncleared(const Uncleared&) = delete;
    Uncleared& operator=(const Uncleared&) = delete;
    T& operator[](std::size_t k) { return memory[k]; }
    std::size_t bytes;
    T* memory;
};

// Runs work(from, to) over n places in pieces, on up to jobs threads.
template <class Work>
void inpieces(std::size_t n, unsigned jobs, const Work& work) {
    const std::size_t pieces =
        jobs <= 1 ? 1 : std::clamp<std::size_t>(n / 8192, 1, 4 * std::size_t{jobs});
    runparallel(pieces, jobs,
                [&](std::size_t k) { work(n * k / pieces, n * (k + 1) / pieces); });
}

// Deals the n keys that keyof makes into buckets between keys picked evenly from them, in order
// of the buckets, on up to jobs threads: order holds them, bucket b from starts[b] to
// starts[b + 1].
template <class KeyOf, class Before>
void dealevenly(std::size_t n, unsigned jobs, const KeyOf& keyof, const Before& before,
                Uncleared<RankedKey>& order, std::vector<std::uint32_t>& starts) {
    const std::size_t buckets =
        n < ranksizes.bucketed ? 1 : std::clamp<std::size_t>(n / ranksizes.perbucket, 2, 1024);
    std::vector<RankedKey> splitters;
    if (buckets > 1) {
        const std::size_t samples = 8 * buckets;
        std::vector<RankedKey> picked(samples);
        for (std::size_t k = 0; k < samples; ++k) {
            picked[k] = keyof((2 * k + 1) * n / (2 * samples));
        }
        std::sort(picked.begin(), picked.end(), before);
        for (std::size_t b = 1; b < buckets; ++b) {
            splitters.push_back(picked[b * samples / buckets]);
        }
    }
    const std::size_t pieces =
        jobs <= 1 || buckets == 1 ? 1 : std::clamp<std::size_t>(n / 8192, 1, 4 * std::size_t{jobs});
    Uncleared<std::uint16_t> bucketof(n);
    std::vector<std::uint32_t> counts(pieces * buckets, 0);
    runparallel(pieces, jobs, [&](std::size_t piece) {
        std::uint32_t* const count = counts.data() + piece * buckets;
        for (std::size_t k = n * piece / pieces; k < n * (piece + 1) / pieces; ++k) {
            const auto bucket = static_cast<std::uint16_t>(
                std::upper_bound(splitters.begin(), splitters.end(), keyof(k), before) -
                splitters.begin());
            bucketof[k] = bucket;
            ++count[bucket];
        }
    });
    // Where each piece's keys of each bucket go: the buckets in order, in each the pieces in order.
    starts = dealstarts(counts, pieces, buckets);
    runparallel(pieces, jobs, [&](std::size_t piece) {
        std::uint32_t* const next = counts.data() + piece * buckets;
        for (std::size_t k = n * piece / pieces; k < n * (piece + 1) / pieces; ++k) {
            order[next[bucketof[k]]++] = keyof(k);
        }
    });
}

}  // namespace

void setranksortsizes(const RankSortSizes& sizes) {
    ranksizes = sizes;
}

void sortpairsbyrank(StringSequence& keys, std::int32_t lo, std::int32_t hi,
                     StringSequence& companions, unsigned jobs) {
    if (hi <= lo) {
        return;
    }
    TextSlot* const keyslots = keys.mutableslots() + lo;
    TextSlot* const companionslots = companions.mutableslots() + lo;
    const auto n = static_cast<std::size_t>(hi - lo) + 1;
    const auto compare = [keyslots](const RankedKey& a, const RankedKey& b) {
        if (a.first != b.first) {
            return a.first < b.first ? -1 : 1;
        }
        if (a.isinline && b.isinline) {
            return a.second == b.second ? 0 : (a.second < b.second ? -1 : 1);
        }
        return comparetexts(keyslots[a.place], keyslots[b.place]);
    };
    const auto before = [&compare](const RankedKey& a, const RankedKey& b) {
        return compare(a, b) < 0;
    };
    // A key as it is ranked, made from its slot where it is needed rather than kept: fresh memory
    // costs more than making it twice.
    const auto keyof = [keyslots](std::size_t k) {
        const TextSlot& key = keyslots[k];
        return key.isinline() ? RankedKey{key.firstword(), key.secondword(),
                                          static_cast<std::uint32_t>(k), true}
                              : RankedKey{key.prefix(), 0, static_cast<std::uint32_t>(k), false};
    };
    // The keys are dealt out into buckets that each hold a span of text order, and the buckets
    // are sorted alone: small sorts that stay in the cache. Keys that compare equal fall into one
    // bucket and take one rank in whatever order its sort leaves them. On several threads the
    // buckets lie between keys picked evenly from the range, whatever order the keys came in. On
    // one thread they are the keys' first two bytes, dealt out in one pass, unless one of them
    // holds most keys (as when most found aliases begin alike): then all are sorted at once,
    // which on one thread costs less than dealing them out between picked keys.
    Uncleared<RankedKey> order(n);
    std::vector<std::uint32_t> starts;
    if (jobs > 1) {
        dealevenly(n, jobs, keyof, before, order, starts);
    } else if (n >= ranksizes.bucketed) {
        const auto pileof = [](const RankedKey& key) {
            return static_cast<std::size_t>(key.first >> 48);
        };
        std::vector<std::uint32_t> counts((std::size_t{1} << 16) + 1, 0);
        for (std::size_t k = 0; k < n; ++k) {
            ++counts[pileof(keyof(k)) + 1];
        }
        if (*std::max_element(counts.begin(), counts.end()) <= n / 2) {
            for (std::size_t pile = 1; pile < counts.size(); ++pile) {
                counts[pile] += counts[pile - 1];
            }
            starts = counts;
            for (std::size_t k = 0; k < n; ++k) {
                const RankedKey key = keyof(k);
                order[counts[pileof(key)]++] = key;
            }
        }
    }
    if (starts.empty()) {
        for (std::size_t k = 0; k < n; ++k) {
            order[k] = keyof(k);
        }
        starts = {0, static_cast<std::uint32_t>(n)};
    }
    const std::size_t buckets = starts.size() - 1;
    // Each bucket sorted, and the number of different keys it holds.
    std::vector<std::uint32_t> distinct(buckets + 1, 0);
    runparallel(buckets, jobs, [&](std::size_t bucket) {
        RankedKey* const first = order.memory + starts[bucket];
        RankedKey* const last = order.memory + starts[bucket + 1];
        std::sort(first, last, before);
        std::uint32_t different = first != last ? 1 : 0;
        for (const RankedKey* key = first + 1; key < last; ++key) {
            different += compare(key[-1], key[0]) != 0 ? 1 : 0;
        }
        distinct[bucket + 1] = different;
    });
    for (std::size_t bucket = 1; bucket <= buckets; ++bucket) {
        distinct[bucket] += distinct[bucket - 1];
    }
    // Each key's rank with its place, in the order of the places.
    Uncleared<std::uint64_t> items(n);
    if (distinct[buckets] == n) {
        // Every key differs from every other, so any sort puts them in the one order there is.
        inpieces(n, jobs, [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k < to; ++k) {
                items[k] = order[k].place;
            }
        });
    } else {
        runparallel(buckets, jobs, [&](std::size_t bucket) {
            std::uint64_t rank = distinct[bucket];
            for (std::size_t k = starts[bucket]; k < starts[bucket + 1]; ++k) {
                rank += k > starts[bucket] && compare(order[k - 1], order[k]) != 0 ? 1 : 0;
                items[order[k].place] = rank << 32 | order[k].place;
            }
        });
        sortranks(items.memory, 0, static_cast<std::int32_t>(n) - 1, jobs);
    }
    // The slots moved to where their items ended, on every thread, the keys and then the
    // companions through the memory the ranked keys took.
    static_assert(sizeof(TextSlot) <= sizeof(RankedKey) && alignof(TextSlot) <= alignof(RankedKey));
    auto* const moved = reinterpret_cast<TextSlot*>(order.memory);
    for (TextSlot* const slots : {keyslots, companionslots}) {
        inpieces(n, jobs, [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k < to; ++k) {
                new (moved + k) TextSlot(slots[static_cast<std::uint32_t>(items[k])]);
            }
        });
        inpieces(n, jobs, [&](std::size_t from, std::size_t to) {
            std::copy(moved + from, moved + to, slots + from);
        });
    }
}

void splitpairs(TextSlot* keys, TextSlot* companions, std::int32_t lo, std::int32_t hi,
                std::int32_t& i, std::int32_t& j) {
    if (hi - lo < 4 * slotblock) {
        splitslots(keys, companions, lo, hi, i, j);
        return;
    }
    const TextSlot pivot = keys[lo + (hi - lo) / 2];
    i = lo;
    j = hi;
    splitslotblocks(keys, companions, pivot, i, j);
    splitslotsfrom(keys, companions, pivot, lo, hi, i, j);
}

void sortpairs(StringSequence& keys, std::int32_t lo, std::int32_t hi, StringSequence& companions) {
    if (hi <= lo) {
        return;
    }
    sortslots(keys.mutableslots(), companions.mutableslots(), lo, hi);
}

}  // namespace logutil
