#include "pairs/combine.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <span>
#include <vector>

#include "runtime/largepages.hpp"
#include "runtime/parallel.hpp"

namespace logutil {

namespace {

// One pair of a list with the words that order it. For a short alias and a short address, nearly
// every pair, the words are the two slots themselves as numbers in text order, so comparing two
// pairs is comparing these numbers, and the pair is made again from them without a look at the
// list. A pair with a longer text keeps the first eight bytes of its alias and of its address, and
// its slot number in place of the address's second word, marked in its lowest byte, which for a
// short address holds its length (at most 15).
struct PairKey {
    static constexpr std::uint64_t longmark = 0xff;

    std::uint64_t alias1;
    std::uint64_t alias2;
    std::uint64_t address1;
    std::uint64_t address2;

    bool isshort() const { return (address2 & 0xff) != longmark; }
    std::size_t slot() const { return static_cast<std::size_t>(address2 >> 8); }
};
static_assert(sizeof(PairKey) == 4 * sizeof(std::uint64_t));

// The pairs of one list in one order: by alias, then by address.
class PairOrder {
public:
    explicit PairOrder(const PairList& pairs)
        : PairOrder(pairs.aliases.slotdata(), pairs.addresses.slotdata()) {}
    PairOrder(const TextSlot* aliases, const TextSlot* addresses)
        : aliases_(aliases), addresses_(addresses) {}

    PairKey key(std::size_t slot) const {
        const TextSlot& a = aliases_[slot];
        const TextSlot& d = addresses_[slot];
        if (a.isinline() && d.isinline()) {
            return PairKey{a.firstword(), a.secondword(), d.firstword(), d.secondword()};
        }
        return PairKey{a.prefix(), 0, d.prefix(), std::uint64_t{slot} << 8 | PairKey::longmark};
    }
    // The slots again: made from the words where both are short, so that the list's slots, far
    // apart in the merged order, are read only for long texts.
    TextSlot aliasslot(const PairKey& key) const {
        return key.isshort() ? TextSlot::fromwords(key.alias1, key.alias2) : aliases_[key.slot()];
    }
    TextSlot addressslot(const PairKey& key) const {
        return key.isshort() ? TextSlot::fromwords(key.address1, key.address2)
                             : addresses_[key.slot()];
    }

    // Whether pair a sorts before pair b.
    bool before(const PairKey& a, const PairKey& b) const {
        if (a.alias1 != b.alias1) {
            return a.alias1 < b.alias1;
        }
        if (a.isshort() && b.isshort()) {
            if (a.alias2 != b.alias2) {
                return a.alias2 < b.alias2;
            }
            return a.address1 != b.address1 ? a.address1 < b.address1 : a.address2 < b.address2;
        }
        if (const int byalias = comparetexts(aliasslot(a), aliasslot(b)); byalias != 0) {
            return byalias < 0;
        }
        return comparetexts(addressslot(a), addressslot(b)) < 0;
    }

private:
    const TextSlot* aliases_;
    const TextSlot* addresses_;
};

// Byte k (from 0, the first) of an alias's first eight, as a number in text order.
unsigned aliasbyte(std::uint64_t alias1, unsigned k) {
    return static_cast<unsigned>(alias1 >> (56 - 8 * k)) & 0xff;
}

// Sorts keys whose aliases share their first k bytes: a radix sort in place on the alias's next
// byte, and so on, down to runs small enough, or of aliases whose first eight bytes are the same,
// for a comparison sort. The cost a key stays near the same however many there are.
void radixsort(PairKey* first, PairKey* last, unsigned k, const PairOrder& order) {
    constexpr std::ptrdiff_t small = 48;
    const auto before = [&order](const PairKey& a, const PairKey& b) { return order.before(a, b); };
    for (;;) {
        if (last - first <= small || k == 8) {
            std::sort(first, last, before);
            return;
        }
        std::size_t counts[256] = {};
        for (const PairKey* key = first; key != last; ++key) {
            ++counts[aliasbyte(key->alias1, k)];
        }
        if (counts[aliasbyte(first->alias1, k)] == static_cast<std::size_t>(last - first)) {
            ++k;  // every alias has the same byte here
            continue;
        }
        PairKey* starts[256];
        PairKey* ends[256];
        PairKey* at = first;
        for (unsigned byte = 0; byte < 256; ++byte) {
            starts[byte] = at;
            at += counts[byte];
            ends[byte] = at;
        }
        // Each key is swapped straight into the pile of its byte until the one in hand belongs
        // where it is: every key moves once.
        PairKey* next[256];
        std::copy(std::begin(starts), std::end(starts), std::begin(next));
        for (unsigned byte = 0; byte < 256; ++byte) {
            while (next[byte] != ends[byte]) {
                PairKey key = *next[byte];
                for (unsigned to = aliasbyte(key.alias1, k); to != byte;
                     to = aliasbyte(key.alias1, k)) {
                    std::swap(key, *next[to]++);
                }
                *next[byte]++ = key;
            }
        }
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (ends[byte] - starts[byte] > 1) {
                radixsort(starts[byte], ends[byte], k + 1, order);
            }
        }
        return;
    }
}

// -1, 0 or 1 as the pair of slots a sorts before, equals or sorts after that of b.
int comparepairs(const TextSlot& alias1, const TextSlot& address1, const TextSlot& alias2,
                 const TextSlot& address2) {
    const int byalias = comparetexts(alias1, alias2);
    return byalias != 0 ? byalias : comparetexts(address1, address2);
}

// Whether two pairs of slots hold the same texts: for short texts, the same bytes.
bool samepair(const TextSlot& alias1, const TextSlot& address1, const TextSlot& alias2,
              const TextSlot& address2) {
    if (alias1.isinline() && address1.isinline() && alias2.isinline() && address2.isinline()) {
        return samebytes(alias1, alias2) && samebytes(address1, address2);
    }
    return comparepairs(alias1, address1, alias2, address2) == 0;
}

// An IP list written by this program is in order already, and so are the logged values: checked
// in one pass over the slots, and then merged from them as they stand.
bool inorder(const PairList& pairs) {
    const TextSlot* const aliases = pairs.aliases.slotdata();
    const TextSlot* const addresses = pairs.addresses.slotdata();
    for (std::int32_t i = 1; i < pairs.count; ++i) {
        if (comparepairs(aliases[i - 1], addresses[i - 1], aliases[i], addresses[i]) > 0) {
            return false;
        }
    }
    return true;
}

// The most keys a pile sorts in place, in the cache.
constexpr std::size_t bigpile = 8192;

std::size_t countof(const PairList& pairs) {
    return static_cast<std::size_t>(std::max(pairs.count, 0));
}

// Writes the pairs of sorted keys back into the slots from first on, in the keys' order; longslots
// holds the slots of pairs with a long text while the pile's slots are written over.
void putback(TextSlot* aliases, TextSlot* addresses, std::size_t first,
             std::span<const PairKey> keys, std::vector<TextSlot>& longslots) {
    longslots.clear();
    for (const PairKey& key : keys) {
        if (!key.isshort()) {
            longslots.push_back(aliases[key.slot()]);
            longslots.push_back(addresses[key.slot()]);
        }
    }
    std::size_t at = first;
    std::size_t nextlong = 0;
    for (const PairKey& key : keys) {
        if (key.isshort()) {
            aliases[at] = TextSlot::fromwords(key.alias1, key.alias2);
            addresses[at] = TextSlot::fromwords(key.address1, key.address2);
        } else {
            aliases[at] = longslots[nextlong++];
            addresses[at] = longslots[nextlong++];
        }
        ++at;
    }
}

// Sorts the pile of size slots from first on, through keys made for it alone in keys.
void sortpile(const PairOrder& order, TextSlot* aliases, TextSlot* addresses, std::size_t first,
              std::span<PairKey> keys, std::vector<TextSlot>& longslots) {
    const std::size_t size = keys.size();
    if (size <= bigpile) {
        for (std::size_t k = 0; k < size; ++k) {
            keys[k] = order.key(first + k);
        }
        radixsort(keys.data(), keys.data() + size, 2, order);
    } else {
        // A pile bigger than the cache holds is dealt out once more, by the alias's third
        // byte, as its keys are made: sorting in place would wait on memory at every swap.
        std::size_t bytestarts[257] = {};
        for (std::size_t at = first; at < first + size; ++at) {
            ++bytestarts[aliasbyte(aliases[at].prefix(), 2) + 1];
        }
        for (unsigned byte = 0; byte < 256; ++byte) {
            bytestarts[byte + 1] += bytestarts[byte];
        }
        std::size_t bytenext[256];
        std::copy_n(bytestarts, 256, bytenext);
        for (std::size_t at = first; at < first + size; ++at) {
            const PairKey key = order.key(at);
            keys[bytenext[aliasbyte(key.alias1, 2)]++] = key;
        }
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (bytestarts[byte + 1] - bytestarts[byte] > 1) {
                radixsort(keys.data() + bytestarts[byte], keys.data() + bytestarts[byte + 1], 3,
                          order);
            }
        }
    }
    putback(aliases, addresses, first, keys, longslots);
}

// Slots sorted in groups of whole piles: group k runs from cuts[k] to cuts[k + 1]. A pair and
// every pair equal to it lie in one pile, so each group can drop its repeats on its own.
struct SortedGroups {
    std::vector<std::size_t> cuts;
};

// The pieces a list is dealt out in, one to a thread.
struct Deal {
    const TextSlot* aliases;
    const TextSlot* addresses;
    std::size_t count;
};

// Puts the pairs of lists in order in the slots at aliases and addresses: they are dealt out
// straight from the lists' slots into piles by the first two bytes of the alias, which order the
// piles, and each pile is then sorted alone, in the cache, through keys made for it alone. So
// nothing as big as the lists is made but the slots they are put in. On up to jobs threads: each
// deals a piece of the lists into its own share of every pile, and groups of piles are then
// sorted on threads of their own; the slots end the same whatever jobs is.
SortedGroups sortinto(std::span<const PairList* const> lists, TextSlot* aliases,
                      TextSlot* addresses, unsigned jobs) {
    const PairOrder order(aliases, addresses);
    std::size_t total = 0;
    for (const PairList* list : lists) {
        total += countof(*list);
    }
    if (total <= bigpile) {
        // So few pairs are sorted as one pile: dealing them out over every pile would cost more
        // than sorting them.
        std::size_t at = 0;
        for (const PairList* list : lists) {
            std::copy_n(list->aliases.slotdata(), countof(*list), aliases + at);
            std::copy_n(list->addresses.slotdata(), countof(*list), addresses + at);
            at += countof(*list);
        }
        std::vector<PairKey> keys(total);
        for (std::size_t k = 0; k < total; ++k) {
            keys[k] = order.key(k);
        }
        radixsort(keys.data(), keys.data() + total, 0, order);
        std::vector<TextSlot> longslots;
        putback(aliases, addresses, 0, keys, longslots);
        return SortedGroups{{0, total}};
    }
    constexpr std::size_t piles = std::size_t{1} << 16;
    const auto pileof = [](const TextSlot& alias) {
        return static_cast<std::size_t>(alias.prefix() >> 48);
    };
    // About a piece a thread, and no piece so small that its counts of every pile cost more
    // than it.
    const std::size_t pieces = std::clamp<std::size_t>(total / (4 * piles), 1, std::max(jobs, 1u));
    std::vector<Deal> deals;
    for (const PairList* list : lists) {
        const std::size_t count = countof(*list);
        const std::size_t ways = std::max<std::size_t>(pieces * count / total, 1);
        for (std::size_t k = 0; k < ways; ++k) {
            const std::size_t from = count * k / ways;
            const std::size_t to = count * (k + 1) / ways;
            deals.push_back(Deal{list->aliases.slotdata() + from, list->addresses.slotdata() + from,
                                 to - from});
        }
    }
    // Each deal's count of every pile, then where its share of every pile begins.
    std::vector<std::vector<std::size_t>> next(deals.size());
    runparallel(deals.size(), jobs, [&](std::size_t d) {
        std::vector<std::size_t>& counts = next[d];
        counts.assign(piles, 0);
        for (std::size_t slot = 0; slot < deals[d].count; ++slot) {
            ++counts[pileof(deals[d].aliases[slot])];
        }
    });
    std::vector<std::size_t> starts(piles + 1, 0);
    for (std::size_t pile = 0, at = 0; pile < piles; ++pile) {
        starts[pile] = at;
        for (std::vector<std::size_t>& counts : next) {
            const std::size_t count = counts[pile];
            counts[pile] = at;
            at += count;
        }
    }
    starts[piles] = total;
    runparallel(deals.size(), jobs, [&](std::size_t d) {
        const Deal& deal = deals[d];
        std::vector<std::size_t>& at = next[d];
        for (std::size_t slot = 0; slot < deal.count; ++slot) {
            const std::size_t to = at[pileof(deal.aliases[slot])]++;
            aliases[to] = deal.aliases[slot];
            addresses[to] = deal.addresses[slot];
        }
    });
    next.clear();
    // Groups of whole piles of near the same size, several a thread, so that a thread that
    // draws big piles does not hold up the rest.
    SortedGroups groups;
    groups.cuts.push_back(0);
    const std::size_t groupsize = std::max<std::size_t>(total / (8 * std::max(jobs, 1u)), bigpile);
    for (std::size_t pile = 0; pile < piles; ++pile) {
        if (starts[pile + 1] - groups.cuts.back() >= groupsize || pile + 1 == piles) {
            groups.cuts.push_back(starts[pile + 1]);
        }
    }
    std::vector<std::size_t> firstpile(groups.cuts.size());
    for (std::size_t g = 0, pile = 0; g + 1 < groups.cuts.size(); ++g) {
        while (starts[pile] < groups.cuts[g]) {
            ++pile;
        }
        firstpile[g] = pile;
    }
    runparallel(groups.cuts.size() - 1, jobs, [&](std::size_t g) {
        std::size_t biggest = 0;
        for (std::size_t pile = firstpile[g]; pile < piles && starts[pile] < groups.cuts[g + 1];
             ++pile) {
            biggest = std::max(biggest, starts[pile + 1] - starts[pile]);
        }
        std::vector<PairKey> pilekeys(biggest);
        std::vector<TextSlot> longslots;
        for (std::size_t pile = firstpile[g]; pile < piles && starts[pile] < groups.cuts[g + 1];
             ++pile) {
            const std::size_t size = starts[pile + 1] - starts[pile];
            if (size >= 2) {
                sortpile(order, aliases, addresses, starts[pile],
                         std::span<PairKey>(pilekeys.data(), size), longslots);
            }
        }
    });
    return groups;
}

SortedGroups sortinto(std::initializer_list<const PairList*> lists, TextSlot* aliases,
                      TextSlot* addresses, unsigned jobs) {
    return sortinto(std::span<const PairList* const>(lists.begin(), lists.size()), aliases,
                    addresses, jobs);
}

// The slots of a list in order copied to aliases and addresses in pieces, one to a thread, cut
// where no run of equal pairs is split.
SortedGroups inordergroups(const PairList& list, TextSlot* aliases, TextSlot* addresses,
                           unsigned jobs) {
    const std::size_t total = countof(list);
    const TextSlot* const fromaliases = list.aliases.slotdata();
    const TextSlot* const fromaddresses = list.addresses.slotdata();
    const std::size_t ways = std::clamp<std::size_t>(total / bigpile, 1, 8 * std::max(jobs, 1u));
    SortedGroups groups;
    groups.cuts.push_back(0);
    for (std::size_t k = 1; k < ways; ++k) {
        std::size_t cut = std::max(total * k / ways, groups.cuts.back());
        while (cut > 0 && cut < total &&
               samepair(fromaliases[cut - 1], fromaddresses[cut - 1], fromaliases[cut],
                        fromaddresses[cut])) {
            ++cut;
        }
        groups.cuts.push_back(cut);
    }
    groups.cuts.push_back(total);
    runparallel(groups.cuts.size() - 1, jobs, [&](std::size_t g) {
        const std::size_t first = groups.cuts[g];
        const std::size_t size = groups.cuts[g + 1] - first;
        std::copy_n(fromaliases + first, size, aliases + first);
        std::copy_n(fromaddresses + first, size, addresses + first);
    });
    return groups;
}

// Drops the repeats of sorted slots in groups, each group on a thread of its own, and closes the
// gaps between them, dropping there the repeats of a run of equal pairs that a cut split: the
// slots that mergeto leaves from an empty list and those. Gives how many are kept.
std::size_t distinctgroups(TextSlot* aliases, TextSlot* addresses, const SortedGroups& groups,
                           unsigned jobs) {
    const std::size_t count = groups.cuts.size() - 1;
    std::vector<std::size_t> kept(count);
    runparallel(count, jobs, [&](std::size_t g) {
        const std::size_t first = groups.cuts[g];
        const std::size_t last = groups.cuts[g + 1];
        std::size_t at = first;
        for (std::size_t k = first; k < last; ++k) {
            if (at == first ||
                !samepair(aliases[at - 1], addresses[at - 1], aliases[k], addresses[k])) {
                aliases[at] = aliases[k];
                addresses[at] = addresses[k];
                ++at;
            }
        }
        kept[g] = at - first;
    });
    std::size_t at = 0;
    for (std::size_t g = 0; g < count; ++g) {
        std::size_t first = groups.cuts[g];
        std::size_t size = kept[g];
        // A run of equal pairs that goes on past the group's start was kept before it.
        while (size > 0 && at > 0 &&
               samepair(aliases[at - 1], addresses[at - 1], aliases[first], addresses[first])) {
            ++first;
            --size;
        }
        if (at != first) {
            std::copy_n(aliases + first, size, aliases + at);
            std::copy_n(addresses + first, size, addresses + at);
        }
        at += size;
    }
    return at;
}

// Both lists in order and each pair in them once, as the logged values and a list that
// Over-Write wrote are: merged in a single pass over their slots, which checks that they are as
// it goes (each pair against the one before it in its list). False for lists that are not, and
// pairs is then to be dropped.
bool mergedinorder(const PairList& first, const PairList& second, PairList& pairs) {
    const TextSlot* const aliases1 = first.aliases.slotdata();
    const TextSlot* const addresses1 = first.addresses.slotdata();
    const TextSlot* const aliases2 = second.aliases.slotdata();
    const TextSlot* const addresses2 = second.addresses.slotdata();
    const auto n = static_cast<std::size_t>(first.count);
    const auto m = static_cast<std::size_t>(second.count);
    for (const PairList* from : {&first, &second}) {
        pairs.aliases.sharetexts(from->aliases);
        pairs.addresses.sharetexts(from->addresses);
    }
    TextSlot* const aliases = pairs.aliases.appendroom(n + m);
    TextSlot* const addresses = pairs.addresses.appendroom(n + m);
    const auto follows = [](const TextSlot* al, const TextSlot* ad, std::size_t k) {
        return k == 0 || comparepairs(al[k - 1], ad[k - 1], al[k], ad[k]) < 0;
    };
    std::size_t count = 0;
    const auto put = [&](const TextSlot& alias, const TextSlot& address) {
        aliases[count] = alias;
        addresses[count] = address;
        ++count;
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n && j < m) {
        const int c = comparepairs(aliases2[j], addresses2[j], aliases1[i], addresses1[i]);
        if (c < 0) {
            if (!follows(aliases2, addresses2, j)) {
                return false;
            }
            put(aliases2[j], addresses2[j]);
            ++j;
            continue;
        }
        // A pair of both lists is kept once, from the first.
        if (!follows(aliases1, addresses1, i) || (c == 0 && !follows(aliases2, addresses2, j))) {
            return false;
        }
        put(aliases1[i], addresses1[i]);
        ++i;
        j += c == 0 ? 1 : 0;
    }
    for (; i < n; ++i) {
        if (!follows(aliases1, addresses1, i)) {
            return false;
        }
        put(aliases1[i], addresses1[i]);
    }
    for (; j < m; ++j) {
        if (!follows(aliases2, addresses2, j)) {
            return false;
        }
        put(aliases2[j], addresses2[j]);
    }
    pairs.aliases.appended(count);
    pairs.addresses.appended(count);
    pairs.count = slotcount(pairs.aliases);
    return true;
}

// Merges the pairs of kept, in order, with the sorted ones at from in the slots at aliases and
// addresses, into those slots from their start, dropping repeats: what is written never overtakes
// what is still to be read, since from is at least kept's count. Gives how many are kept.
std::size_t mergeto(const PairList& kept, TextSlot* aliases, TextSlot* addresses, std::size_t from,
                    std::size_t sorted) {
    const TextSlot* const keptaliases = kept.aliases.slotdata();
    const TextSlot* const keptaddresses = kept.addresses.slotdata();
    const std::size_t n = countof(kept);
    std::size_t count = 0;
    const auto keep = [&](const TextSlot& alias, const TextSlot& address) {
        if (count == 0 || !samepair(aliases[count - 1], addresses[count - 1], alias, address)) {
            aliases[count] = alias;
            addresses[count] = address;
            ++count;
        }
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n && j < sorted) {
        const TextSlot aj = aliases[from + j];
        const TextSlot dj = addresses[from + j];
        if (comparepairs(aj, dj, keptaliases[i], keptaddresses[i]) < 0) {
            keep(aj, dj);
            ++j;
        } else {
            keep(keptaliases[i], keptaddresses[i]);
            ++i;
        }
    }
    for (; i < n; ++i) {
        keep(keptaliases[i], keptaddresses[i]);
    }
    for (; j < sorted; ++j) {
        const TextSlot aj = aliases[from + j];
        const TextSlot dj = addresses[from + j];
        keep(aj, dj);
    }
    return count;
}

}  // namespace

// A list out of order is put in order in the result's own slots, after room for the other list,
// and the two are merged from the start of the slots, dropping repeats as they meet: what is
// written never overtakes what is still to be read. Two lists out of order are put in order as
// one. A fraction of the cost of sorting them as one by alias and then each run of one alias
// again by address, and nothing as big as the lists is made but the result. No text is copied:
// the result's slots are those of the two lists.
PairList combined(const PairList& first, const PairList& second, unsigned jobs) {
    if (PairList pairs; mergedinorder(first, second, pairs)) {
        dropaloneemptypair(pairs);
        return pairs;
    }
    const bool firstinorder = inorder(first);
    const bool secondinorder = inorder(second);
    PairList pairs;
    for (const PairList* from : {&first, &second}) {
        pairs.aliases.sharetexts(from->aliases);
        pairs.addresses.sharetexts(from->addresses);
    }
    const std::size_t total = countof(first) + countof(second);
    TextSlot* const aliases = pairs.aliases.appendroom(total);
    TextSlot* const addresses = pairs.addresses.appendroom(total);
    const PairList* const kept = firstinorder ? &first : secondinorder ? &second : nullptr;
    const std::size_t from = kept != nullptr ? countof(*kept) : 0;
    std::size_t count = 0;
    if (kept == nullptr) {
        count = distinctgroups(aliases, addresses,
                               sortinto({&first, &second}, aliases, addresses, jobs), jobs);
    } else if (from == 0) {
        // One list alone, such as a list file read for a merge: its repeats are dropped in
        // pieces that no run of equal pairs crosses.
        const PairList& other = kept == &first ? second : first;
        SortedGroups groups;
        if (firstinorder && secondinorder) {
            groups = inordergroups(other, aliases, addresses, jobs);
        } else {
            groups = sortinto({&other}, aliases, addresses, jobs);
        }
        count = distinctgroups(aliases, addresses, groups, jobs);
    } else {
        std::size_t sorted = 0;
        if (firstinorder && secondinorder) {
            // Both in order, with a pair twice in one of them.
            sorted = countof(second);
            std::copy_n(second.aliases.slotdata(), sorted, aliases + from);
            std::copy_n(second.addresses.slotdata(), sorted, addresses + from);
        } else {
            sorted = sortinto({kept == &first ? &second : &first}, aliases + from, addresses + from,
                              jobs)
                         .cuts.back();
        }
        count = mergeto(*kept, aliases, addresses, from, sorted);
    }
    pairs.aliases.appended(count);
    pairs.addresses.appended(count);
    pairs.count = slotcount(pairs.aliases);
    dropaloneemptypair(pairs);
    return pairs;
}

PairList combined(std::span<const PairList> pieces, unsigned jobs) {
    if (pieces.empty()) {
        return PairList();
    }
    if (pieces.size() == 1) {
        return combined(PairList(), pieces[0], jobs);
    }
    PairList pairs;
    std::vector<const PairList*> lists;
    std::vector<std::size_t> starts{0};
    for (const PairList& piece : pieces) {
        pairs.aliases.sharetexts(piece.aliases);
        pairs.addresses.sharetexts(piece.addresses);
        lists.push_back(&piece);
        starts.push_back(starts.back() + countof(piece));
    }
    const std::size_t total = starts.back();
    TextSlot* const aliases = pairs.aliases.appendroom(total);
    TextSlot* const addresses = pairs.addresses.appendroom(total);
    // A list in order read in pieces: each piece in order, and each one's first pair not before
    // the last of the pieces before it.
    std::vector<char> ordered(pieces.size());
    runparallel(pieces.size(), jobs, [&](std::size_t k) { ordered[k] = inorder(pieces[k]); });
    bool allinorder = true;
    const PairList* last = nullptr;
    for (std::size_t k = 0; k < pieces.size() && allinorder; ++k) {
        const PairList& piece = pieces[k];
        allinorder = ordered[k] != 0;
        if (piece.count > 0 && last != nullptr) {
            const std::int32_t end = last->count - 1;
            allinorder =
                allinorder &&
                comparepairs(last->aliases.slotdata()[end], last->addresses.slotdata()[end],
                             piece.aliases.slotdata()[0], piece.addresses.slotdata()[0]) <= 0;
        }
        last = piece.count > 0 ? &piece : last;
    }
    SortedGroups groups;
    if (allinorder) {
        runparallel(pieces.size(), jobs, [&](std::size_t k) {
            std::copy_n(pieces[k].aliases.slotdata(), countof(pieces[k]), aliases + starts[k]);
            std::copy_n(pieces[k].addresses.slotdata(), countof(pieces[k]), addresses + starts[k]);
        });
        groups.cuts = starts;
    } else {
        groups = sortinto(lists, aliases, addresses, jobs);
    }
    const std::size_t count = distinctgroups(aliases, addresses, groups, jobs);
    pairs.aliases.appended(count);
    pairs.addresses.appended(count);
    pairs.count = slotcount(pairs.aliases);
    dropaloneemptypair(pairs);
    return pairs;
}

PairList mergedinto(const PairList& pairs, PairList list) {
    bool distinct = inorder(pairs);
    const TextSlot* const aliases = list.aliases.slotdata();
    const TextSlot* const addresses = list.addresses.slotdata();
    for (std::int32_t i = 1; i < list.count && distinct; ++i) {
        distinct = comparepairs(aliases[i - 1], addresses[i - 1], aliases[i], addresses[i]) < 0;
    }
    if (!distinct) {
        return combined(pairs, list);
    }
    // The list's pairs move up to make room for the others before them, and the merge then
    // writes from the start.
    const std::size_t n = countof(pairs);
    const std::size_t m = countof(list);
    list.aliases.resize(n + m);
    list.addresses.resize(n + m);
    list.aliases.sharetexts(pairs.aliases);
    list.addresses.sharetexts(pairs.addresses);
    TextSlot* const toaliases = list.aliases.mutableslots();
    TextSlot* const toaddresses = list.addresses.mutableslots();
    std::copy_backward(toaliases, toaliases + m, toaliases + n + m);
    std::copy_backward(toaddresses, toaddresses + m, toaddresses + n + m);
    const std::size_t count = mergeto(pairs, toaliases, toaddresses, n, m);
    list.aliases.resize(count);
    list.addresses.resize(count);
    list.count = static_cast<std::int32_t>(count);
    dropaloneemptypair(list);
    return list;
}

namespace {

// Whether the slots from first to last are in order with each pair once, checked in pieces on
// threads of their own.
bool distinctinorder(const PairList& pairs, unsigned jobs) {
    const TextSlot* const aliases = pairs.aliases.slotdata();
    const TextSlot* const addresses = pairs.addresses.slotdata();
    const std::size_t count = countof(pairs);
    const std::size_t pieces = std::clamp<std::size_t>(count / bigpile, 1, std::max(jobs, 1u));
    std::vector<char> ordered(pieces, 1);
    runparallel(pieces, jobs, [&](std::size_t k) {
        const std::size_t from = std::max<std::size_t>(count * k / pieces, 1);
        const std::size_t to = count * (k + 1) / pieces;
        for (std::size_t i = from; i < to && ordered[k] != 0; ++i) {
            ordered[k] =
                comparepairs(aliases[i - 1], addresses[i - 1], aliases[i], addresses[i]) < 0 ? 1
                                                                                             : 0;
        }
    });
    return std::all_of(ordered.begin(), ordered.end(), [](char c) { return c != 0; });
}

// Where in a list in order with each pair once the first pair not before a pair lies, from lo on.
std::size_t lowerbound(const TextSlot* aliases, const TextSlot* addresses, std::size_t lo,
                       std::size_t hi, const TextSlot& alias, const TextSlot& address) {
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (comparepairs(aliases[mid], addresses[mid], alias, address) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Merges pairs from i to iend with the list's from j to jend, both in order with each pair once,
// a pair of both once; writes them from out on when out is given. Gives how many there are.
std::size_t mergepiece(const PairList& pairs, std::size_t i, std::size_t iend, const PairList& list,
                       std::size_t j, std::size_t jend, TextSlot* outaliases,
                       TextSlot* outaddresses) {
    const TextSlot* const aliases1 = pairs.aliases.slotdata();
    const TextSlot* const addresses1 = pairs.addresses.slotdata();
    const TextSlot* const aliases2 = list.aliases.slotdata();
    const TextSlot* const addresses2 = list.addresses.slotdata();
    std::size_t count = 0;
    const auto put = [&](const TextSlot& alias, const TextSlot& address) {
        if (outaliases != nullptr) {
            outaliases[count] = alias;
            outaddresses[count] = address;
        }
        ++count;
    };
    while (i < iend && j < jend) {
        const int c = comparepairs(aliases2[j], addresses2[j], aliases1[i], addresses1[i]);
        if (c < 0) {
            put(aliases2[j], addresses2[j]);
            ++j;
        } else {
            put(aliases1[i], addresses1[i]);
            ++i;
            j += c == 0 ? 1 : 0;
        }
    }
    for (; i < iend; ++i) {
        put(aliases1[i], addresses1[i]);
    }
    for (; j < jend; ++j) {
        put(aliases2[j], addresses2[j]);
    }
    return count;
}

}  // namespace

PairList mergedinto(const PairList& pairs, PairList list, unsigned jobs) {
    const std::size_t n = countof(pairs);
    const std::size_t m = countof(list);
    if (jobs <= 1 || m < 2 * bigpile || !distinctinorder(pairs, jobs) ||
        !distinctinorder(list, jobs)) {
        return mergedinto(pairs, std::move(list));
    }
    // The list is cut into a piece a thread, and the pairs where the list's pieces begin: a pair
    // of both lists falls into one piece. Each piece is counted, and then written in its place.
    const std::size_t pieces = std::clamp<std::size_t>(m / bigpile, 1, 4 * std::size_t{jobs});
    std::vector<std::size_t> listcuts(pieces + 1);
    std::vector<std::size_t> paircuts(pieces + 1);
    const TextSlot* const listaliases = list.aliases.slotdata();
    const TextSlot* const listaddresses = list.addresses.slotdata();
    const TextSlot* const pairaliases = pairs.aliases.slotdata();
    const TextSlot* const pairaddresses = pairs.addresses.slotdata();
    for (std::size_t k = 0; k <= pieces; ++k) {
        listcuts[k] = m * k / pieces;
        if (k == 0 || k == pieces) {
            paircuts[k] = k == 0 ? 0 : n;
            continue;
        }
        const TextSlot& alias = listaliases[listcuts[k]];
        const TextSlot& address = listaddresses[listcuts[k]];
        paircuts[k] = lowerbound(pairaliases, pairaddresses, paircuts[k - 1], n, alias, address);
    }
    std::vector<std::size_t> at(pieces + 1, 0);
    runparallel(pieces, jobs, [&](std::size_t k) {
        at[k + 1] = mergepiece(pairs, paircuts[k], paircuts[k + 1], list, listcuts[k],
                               listcuts[k + 1], nullptr, nullptr);
    });
    for (std::size_t k = 0; k < pieces; ++k) {
        at[k + 1] += at[k];
    }
    PairList merged;
    for (const PairList* from : std::initializer_list<const PairList*>{&pairs, &list}) {
        merged.aliases.sharetexts(from->aliases);
        merged.addresses.sharetexts(from->addresses);
    }
    TextSlot* const aliases = merged.aliases.appendroom(at[pieces]);
    TextSlot* const addresses = merged.addresses.appendroom(at[pieces]);
    runparallel(pieces, jobs, [&](std::size_t k) {
        mergepiece(pairs, paircuts[k], paircuts[k + 1], list, listcuts[k], listcuts[k + 1],
                   aliases + at[k], addresses + at[k]);
    });
    merged.aliases.appended(at[pieces]);
    merged.addresses.appended(at[pieces]);
    merged.count = slotcount(merged.aliases);
    dropaloneemptypair(merged);
    return merged;
}

}  // namespace logutil

namespace logutil {

namespace {

// The slots of a list from lo to hi that hold aliases put in piles by byte k of the alias, in
// place; pilestarts[b] is where pile b begins, pilestarts[256] is hi. Each pair is swapped
// straight into its pile until the one in hand belongs where it is: every pair moves once.
void pileinplace(TextSlot* aliases, TextSlot* addresses, std::size_t lo, std::size_t hi, unsigned k,
                 std::size_t (&pilestarts)[257]) {
    std::size_t counts[256] = {};
    for (std::size_t i = lo; i < hi; ++i) {
        ++counts[aliasbyte(aliases[i].prefix(), k)];
    }
    std::size_t next[256];
    std::size_t at = lo;
    for (unsigned byte = 0; byte < 256; ++byte) {
        pilestarts[byte] = at;
        next[byte] = at;
        at += counts[byte];
    }
    pilestarts[256] = hi;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::size_t end = pilestarts[byte + 1];
        while (next[byte] != end) {
            TextSlot alias = aliases[next[byte]];
            TextSlot address = addresses[next[byte]];
            for (unsigned to = aliasbyte(alias.prefix(), k); to != byte;
                 to = aliasbyte(alias.prefix(), k)) {
                const std::size_t into = next[to]++;
                std::swap(alias, aliases[into]);
                std::swap(address, addresses[into]);
            }
            aliases[next[byte]] = alias;
            addresses[next[byte]] = address;
            ++next[byte];
        }
    }
}

// Puts the pairs of one list in order in its own slots, each pair once: piled in place by the
// alias's first byte, each pile by its second, and each pile of those sorted through keys made for
// it alone; a list in order already, as this program writes one, is only looked through. Gives how
// many pairs are kept, first in the slots.
std::size_t sortinplace(TextSlot* aliases, TextSlot* addresses, std::size_t count) {
    bool sorted = true;
    for (std::size_t i = 1; i < count && sorted; ++i) {
        sorted = comparepairs(aliases[i - 1], addresses[i - 1], aliases[i], addresses[i]) <= 0;
    }
    if (!sorted) {
        const PairOrder order(aliases, addresses);
        std::vector<PairKey> keys;
        std::vector<TextSlot> longslots;
        std::size_t firsts[257];
        pileinplace(aliases, addresses, 0, count, 0, firsts);
        for (unsigned first = 0; first < 256; ++first) {
            std::size_t seconds[257];
            pileinplace(aliases, addresses, firsts[first], firsts[first + 1], 1, seconds);
            for (unsigned second = 0; second < 256; ++second) {
                const std::size_t size = seconds[second + 1] - seconds[second];
                if (size >= 2) {
                    keys.resize(std::max(keys.size(), size));
                    sortpile(order, aliases, addresses, seconds[second],
                             std::span<PairKey>(keys.data(), size), longslots);
                }
            }
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (kept == 0 ||
            !samepair(aliases[kept - 1], addresses[kept - 1], aliases[i], addresses[i])) {
            aliases[kept] = aliases[i];
            addresses[kept] = addresses[i];
            ++kept;
        }
    }
    return kept;
}

// One list's part of a merge: its slots from at to end, in order with each pair once.
struct Run {
    const TextSlot* aliases;
    const TextSlot* addresses;
    std::size_t at;
    std::size_t end;
};

// Merges runs, the last of them the pairs merged in and the others the list's, into one run in
// order with each pair once; writes them from outaliases on when it is given, else only counts.
// fresh, when given, takes the pairs of the last run that no other holds. Gives how many there
// are; listed counts those that some other run holds. Each time the runs of the list have passed
// another few pages of their slots, passed is told of them.
template <class Passed>
std::size_t mergeruns(std::span<Run> runs, TextSlot* outaliases, TextSlot* outaddresses,
                      PairList* fresh, std::size_t& listed, const Passed& passed) {
    const std::size_t last = runs.size() - 1;
    std::size_t count = 0;
    constexpr std::size_t everyfew = 1 << 14;
    for (;;) {
        std::size_t best = runs.size();
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const Run& run = runs[r];
            if (run.at < run.end &&
                (best == runs.size() || comparepairs(run.aliases[run.at], run.addresses[run.at],
                                                     runs[best].aliases[runs[best].at],
                                                     runs[best].addresses[runs[best].at]) < 0)) {
                best = r;
            }
        }
        if (best == runs.size()) {
            break;
        }
        const TextSlot alias = runs[best].aliases[runs[best].at];
        const TextSlot address = runs[best].addresses[runs[best].at];
        bool inlist = false;
        for (std::size_t r = best; r < runs.size(); ++r) {
            Run& run = runs[r];
            if (run.at < run.end &&
                samepair(run.aliases[run.at], run.addresses[run.at], alias, address)) {
                ++run.at;
                inlist = inlist || r != last;
            }
        }
        if (outaliases != nullptr) {
            outaliases[count] = alias;
            outaddresses[count] = address;
        }
        ++count;
        listed += inlist ? 1 : 0;
        if (!inlist && fresh != nullptr) {
            fresh->aliases.pushslot(alias);
            fresh->addresses.pushslot(address);
        }
        if (count % everyfew == 0) {
            passed();
        }
    }
    passed();
    return count;
}

}  // namespace

bool mergedpieces(const PairList& pairs, std::vector<PairList>& pieces, unsigned jobs,
                  PairList& merged, PairList& fresh) {
    std::size_t total = 0;
    for (const PairList& piece : pieces) {
        total += countof(piece);
    }
    if (jobs <= 1 || pieces.empty() || total < 2 * bigpile || !distinctinorder(pairs, jobs)) {
        return false;
    }
    // Each piece in order on a thread of its own, in its own slots.
    runparallel(pieces.size(), jobs, [&](std::size_t k) {
        PairList& piece = pieces[k];
        if (piece.count > 0) {
            piece.count = static_cast<std::int32_t>(sortinplace(
                piece.aliases.mutableslots(), piece.addresses.mutableslots(), countof(piece)));
        }
    });
    // Cut at pairs taken evenly from every piece and put in order, the same pair in every list:
    // a pair of several falls in one part, and pieces that each hold their own stretch of the
    // order, as those of a list in order do, are spread over the parts as well as pieces in no
    // order.
    const std::size_t lists = pieces.size() + 1;
    const std::size_t parts =
        std::clamp<std::size_t>(total / bigpile, 1, 4 * std::size_t{std::max(jobs, 1u)});
    const auto listof = [&](std::size_t l) -> const PairList& {
        return l < pieces.size() ? pieces[l] : pairs;
    };
    std::vector<std::pair<TextSlot, TextSlot>> samples;
    for (const PairList& piece : pieces) {
        for (std::size_t k = 0; k < parts && piece.count > 0; ++k) {
            const std::size_t at = countof(piece) * k / parts;
            samples.emplace_back(piece.aliases.slotdata()[at], piece.addresses.slotdata()[at]);
        }
    }
    std::sort(samples.begin(), samples.end(), [](const auto& x, const auto& y) {
        return comparepairs(x.first, x.second, y.first, y.second) < 0;
    });
    std::vector<std::size_t> cuts((parts + 1) * lists);
    const auto cut = [&](std::size_t part, std::size_t l) -> std::size_t& {
        return cuts[part * lists + l];
    };
    for (std::size_t l = 0; l < lists; ++l) {
        cut(parts, l) = countof(listof(l));
    }
    runparallel(parts - 1, jobs, [&](std::size_t p) {
        const auto& [alias, address] = samples[samples.size() * (p + 1) / parts];
        for (std::size_t l = 0; l < lists; ++l) {
            const PairList& list = listof(l);
            cut(p + 1, l) = lowerbound(list.aliases.slotdata(), list.addresses.slotdata(), 0,
                                       countof(list), alias, address);
        }
    });
    const auto runsof = [&](std::size_t part) {
        std::vector<Run> runs;
        for (std::size_t l = 0; l < lists; ++l) {
            const PairList& list = listof(l);
            runs.push_back(Run{list.aliases.slotdata(), list.addresses.slotdata(), cut(part, l),
                               cut(part + 1, l)});
        }
        return runs;
    };
    // Each part counted, with the pairs the list lacks, and then written in its place.
    std::vector<std::size_t> at(parts + 1, 0);
    std::vector<std::size_t> listed(parts, 0);
    std::vector<PairList> freshin(parts);
    for (PairList& part : freshin) {
        part.aliases.sharetexts(pairs.aliases);
        part.addresses.sharetexts(pairs.addresses);
    }
    runparallel(parts, jobs, [&](std::size_t part) {
        std::vector<Run> runs = runsof(part);
        at[part + 1] =
            mergeruns(std::span<Run>(runs), nullptr, nullptr, &freshin[part], listed[part], [] {});
    });
    // A list of one pair alone is the one whose lone empty pair combining drops.
    if (std::accumulate(listed.begin(), listed.end(), std::size_t{0}) < 2) {
        return false;
    }
    for (std::size_t part = 0; part < parts; ++part) {
        at[part + 1] += at[part];
    }
    merged = PairList();
    for (std::size_t l = 0; l < lists; ++l) {
        merged.aliases.sharetexts(listof(l).aliases);
        merged.addresses.sharetexts(listof(l).addresses);
    }
    TextSlot* const aliases = merged.aliases.appendroom(at[parts]);
    TextSlot* const addresses = merged.addresses.appendroom(at[parts]);
    runparallel(parts, jobs, [&](std::size_t part) {
        std::vector<Run> runs = runsof(part);
        // The pages of the pieces' slots this part has passed are let go as it goes: the list is
        // then held about once, in the pieces or in the result.
        std::vector<PagesPassed> released;
        for (std::size_t l = 0; l < pieces.size(); ++l) {
            for (TextSlot* slots :
                 {pieces[l].aliases.mutableslots(), pieces[l].addresses.mutableslots()}) {
                released.emplace_back(slots + runs[l].at);
            }
        }
        const auto passed = [&] {
            for (std::size_t l = 0; l < pieces.size(); ++l) {
                released[2 * l].passed(runs[l].aliases + runs[l].at);
                released[2 * l + 1].passed(runs[l].addresses + runs[l].at);
            }
        };
        std::size_t inlist = 0;
        mergeruns(std::span<Run>(runs), aliases + at[part], addresses + at[part], nullptr, inlist,
                  passed);
    });
    merged.aliases.appended(at[parts]);
    merged.addresses.appended(at[parts]);
    merged.count = slotcount(merged.aliases);
    fresh = PairList();
    fresh.aliases.sharetexts(pairs.aliases);
    fresh.addresses.sharetexts(pairs.addresses);
    for (PairList& part : freshin) {
        fresh.aliases.sharetexts(part.aliases);
        fresh.addresses.sharetexts(part.addresses);
        for (std::int32_t i = 0; i < slotcount(part.aliases); ++i) {
            fresh.aliases.pushslot(part.aliases.slotdata()[i]);
            fresh.addresses.pushslot(part.addresses.slotdata()[i]);
        }
    }
    fresh.count = slotcount(fresh.aliases);
    return true;
}

}  // namespace logutil
