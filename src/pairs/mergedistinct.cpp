#include "pairs/mergedistinct.hpp"

#include <algorithm>
#include <cstring>

#include "runtime/parallel.hpp"

namespace logutil {

namespace {

// Borrowed pointers into a list's two sequences, so the lists must outlive the merge.
struct Slots {
    const TextSlot* aliases;
    const TextSlot* addresses;
    std::size_t count;
};

int comparepairs(const Slots& a, std::size_t i, const Slots& b, std::size_t j) {
    const int byalias = comparetexts(a.aliases[i], b.aliases[j]);
    return byalias != 0 ? byalias : comparetexts(a.addresses[i], b.addresses[j]);
}

// The first pair of list at or after the pair k of from.
std::size_t lowerbound(const Slots& list, const Slots& from, std::size_t k) {
    std::size_t lo = 0;
    std::size_t hi = list.count;
    // Pairs before lo are less than the wanted one and pairs from hi on are not, so the result is
    // count when every pair is less.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (comparepairs(list, mid, from, k) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

struct Piece {
    std::vector<TextSlot> aliases;
    std::vector<TextSlot> addresses;
};

// Merges [starts[i], ends[i]) of every list into piece, each pair once: the lists' heads are kept
// in a heap, least first.
void mergepiece(const std::vector<Slots>& lists, const std::vector<std::size_t>& starts,
                const std::vector<std::size_t>& ends, Piece& piece) {
    std::vector<std::size_t> at(starts);
    std::vector<std::size_t> heads;
    std::size_t total = 0;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        total += ends[i] - starts[i];
        if (starts[i] < ends[i]) {
            heads.push_back(i);
        }
    }
    // The standard heap keeps its greatest element in front, so the comparison is reversed to
    // bring out the least. It reads at, so a list's position may change only while that list is
    // out of the heap's order, between pop_heap and push_heap.
    const auto after = [&](std::size_t a, std::size_t b) {
        return comparepairs(lists[a], at[a], lists[b], at[b]) > 0;
    };
    std::make_heap(heads.begin(), heads.end(), after);
    piece.aliases.reserve(total);
    piece.addresses.reserve(total);
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), after);
        const std::size_t i = heads.back();
        const Slots& list = lists[i];
        const TextSlot& alias = list.aliases[at[i]];
        const TextSlot& address = list.addresses[at[i]];
        // Pairs come out in ascending order, so equal ones are adjacent and comparing with the
        // last one kept is enough.
        if (piece.aliases.empty() || comparetexts(piece.aliases.back(), alias) != 0 ||
            comparetexts(piece.addresses.back(), address) != 0) {
            piece.aliases.push_back(alias);
            piece.addresses.push_back(address);
        }
        if (++at[i] < ends[i]) {
            std::push_heap(heads.begin(), heads.end(), after);
        } else {
            heads.pop_back();
        }
    }
}

}  // namespace

PairList mergeddistinct(const std::vector<PairList>& lists, unsigned jobs, std::size_t piecepairs) {
    std::vector<Slots> slots;
    std::size_t total = 0;
    std::size_t biggest = 0;
    for (const PairList& list : lists) {
        if (list.count > 0) {
            const auto count = static_cast<std::size_t>(list.count);
            if (slots.empty() || count > slots[biggest].count) {
                biggest = slots.size();
            }
            slots.push_back(Slots{list.aliases.slotdata(), list.addresses.slotdata(), count});
            total += count;
        }
    }
    if (slots.size() <= 1) {
        for (const PairList& list : lists) {
            if (list.count > 0) {
                return list;
            }
        }
        return PairList();
    }
    // The pieces are cut at pairs of the biggest list, spread over it evenly: every list is cut
    // at the first pair not before each, so equal pairs fall into one piece. A few pieces a
    // thread, so that the threads end about together however the processors are shared.
    const std::size_t pieces = std::clamp<std::size_t>(
        total / std::max<std::size_t>(piecepairs, 1), 1, std::size_t{std::max(jobs, 1u)} * 4);
    std::vector<std::vector<std::size_t>> cuts(pieces + 1, std::vector<std::size_t>(slots.size()));
    for (std::size_t i = 0; i < slots.size(); ++i) {
        cuts[pieces][i] = slots[i].count;
    }
    for (std::size_t p = 1; p < pieces; ++p) {
        const std::size_t k = slots[biggest].count * p / pieces;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            cuts[p][i] = lowerbound(slots[i], slots[biggest], k);
        }
    }
    std::vector<Piece> merged(pieces);
    runparallel(pieces, jobs,
                [&](std::size_t p) { mergepiece(slots, cuts[p], cuts[p + 1], merged[p]); });
    PairList pairs;
    for (const PairList& list : lists) {
        pairs.aliases.sharetexts(list.aliases);
        pairs.addresses.sharetexts(list.addresses);
    }
    // The pieces are copied into place at once, each where the pieces before it end.
    std::vector<std::size_t> offsets(pieces + 1, 0);
    for (std::size_t p = 0; p < pieces; ++p) {
        offsets[p + 1] = offsets[p] + merged[p].aliases.size();
    }
    const std::size_t count = offsets[pieces];
    TextSlot* aliases = pairs.aliases.appendroom(count);
    TextSlot* addresses = pairs.addresses.appendroom(count);
    runparallel(pieces, jobs, [&](std::size_t p) {
        const Piece& piece = merged[p];
        const std::size_t n = piece.aliases.size();
        if (n != 0) {
            std::memcpy(static_cast<void*>(aliases + offsets[p]), piece.aliases.data(),
                        n * sizeof(TextSlot));
            std::memcpy(static_cast<void*>(addresses + offsets[p]), piece.addresses.data(),
                        n * sizeof(TextSlot));
        }
    });
    pairs.aliases.appended(count);
    pairs.addresses.appended(count);
    pairs.count = slotcount(pairs.aliases);
    return pairs;
}

}  // namespace logutil
