#include "pairs/combine.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "runtime/largepages.hpp"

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

// The pairs of one list in one order: by alias, then by address.
class PairOrder {
public:
    explicit PairOrder(const PairList& pairs)
        : aliases_(pairs.aliases.slotdata()), addresses_(pairs.addresses.slotdata()) {}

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

// Big, and new: on large pages, each a single fault. Every key is written before it is read, so
// the array is not cleared first.
template <class T>
struct KeyAllocator : LargePageAllocator<T> {
    template <class U>
    struct rebind {
        using other = KeyAllocator<U>;
    };
    KeyAllocator() = default;
    template <class U>
    KeyAllocator(const KeyAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Arguments>
    void construct(U* at, Arguments&&... arguments) {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
};
using PairKeys = std::vector<PairKey, KeyAllocator<PairKey>>;

// Byte k (from 0, the first) of the alias's first eight.
unsigned aliasbyte(const PairKey& key, unsigned k) {
    return static_cast<unsigned>(key.alias1 >> (56 - 8 * k)) & 0xff;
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
            ++counts[aliasbyte(*key, k)];
        }
        if (counts[aliasbyte(*first, k)] == static_cast<std::size_t>(last - first)) {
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
                for (unsigned to = aliasbyte(key, k); to != byte; to = aliasbyte(key, k)) {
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

// The keys of a list's pairs, sorted: dealt out straight from the slots into piles by the first
// two bytes of the alias, which order the piles, and each pile sorted alone, in the cache. The
// keys are the one array made as big as the list.
PairKeys sorted(const PairOrder& order, const PairList& pairs) {
    const auto count = static_cast<std::size_t>(pairs.count);
    constexpr std::size_t piles = std::size_t{1} << 16;
    const TextSlot* const aliases = pairs.aliases.slotdata();
    const auto pileof = [](std::uint64_t alias1) { return static_cast<std::size_t>(alias1 >> 48); };
    std::vector<std::size_t> starts(piles + 1, 0);
    for (std::size_t slot = 0; slot < count; ++slot) {
        ++starts[pileof(aliases[slot].prefix()) + 1];
    }
    for (std::size_t pile = 0; pile < piles; ++pile) {
        starts[pile + 1] += starts[pile];
    }
    PairKeys keys(count);
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t slot = 0; slot < count; ++slot) {
        const PairKey key = order.key(slot);
        keys[next[pileof(key.alias1)]++] = key;
    }
    for (std::size_t pile = 0; pile < piles; ++pile) {
        if (starts[pile + 1] - starts[pile] > 1) {
            radixsort(keys.data() + starts[pile], keys.data() + starts[pile + 1], 2, order);
        }
    }
    return keys;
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
        return std::memcmp(alias1.rawbytes(), alias2.rawbytes(), 16) == 0 &&
               std::memcmp(address1.rawbytes(), address2.rawbytes(), 16) == 0;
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

// The pairs of a list in order, for the merge: its own slots, or its sorted keys.
class OrderedPairs {
public:
    explicit OrderedPairs(const PairList& pairs)
        : order_(pairs),
          aliases_(pairs.aliases.slotdata()),
          addresses_(pairs.addresses.slotdata()),
          count_(static_cast<std::size_t>(pairs.count)) {
        if (!inorder(pairs)) {
            keys_ = sorted(order_, pairs);
        }
    }

    std::size_t size() const { return count_; }
    TextSlot alias(std::size_t k) const {
        return keys_.empty() ? aliases_[k] : order_.aliasslot(keys_[k]);
    }
    TextSlot address(std::size_t k) const {
        return keys_.empty() ? addresses_[k] : order_.addressslot(keys_[k]);
    }

private:
    PairOrder order_;
    const TextSlot* aliases_;
    const TextSlot* addresses_;
    std::size_t count_;
    PairKeys keys_;
};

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

}  // namespace

// Each list is put in order on its own and the two are merged, dropping repeats as they meet:
// a fraction of the cost of sorting them as one by alias and then each run of one alias again by
// address. No text is copied: the result's slots are those of the two lists.
PairList combined(const PairList& first, const PairList& second) {
    if (PairList pairs; mergedinorder(first, second, pairs)) {
        dropaloneemptypair(pairs);
        return pairs;
    }
    const OrderedPairs a(first);
    const OrderedPairs b(second);
    PairList pairs;
    for (const PairList* from : {&first, &second}) {
        pairs.aliases.sharetexts(from->aliases);
        pairs.addresses.sharetexts(from->addresses);
    }
    TextSlot* const aliases = pairs.aliases.appendroom(a.size() + b.size());
    TextSlot* const addresses = pairs.addresses.appendroom(a.size() + b.size());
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
    while (i < a.size() && j < b.size()) {
        const TextSlot ai = a.alias(i);
        const TextSlot di = a.address(i);
        const TextSlot aj = b.alias(j);
        const TextSlot dj = b.address(j);
        if (comparepairs(aj, dj, ai, di) < 0) {
            keep(aj, dj);
            ++j;
        } else {
            keep(ai, di);
            ++i;
        }
    }
    for (; i < a.size(); ++i) {
        keep(a.alias(i), a.address(i));
    }
    for (; j < b.size(); ++j) {
        keep(b.alias(j), b.address(j));
    }
    pairs.aliases.appended(count);
    pairs.addresses.appended(count);
    pairs.count = slotcount(pairs.aliases);
    dropaloneemptypair(pairs);
    return pairs;
}

PairList ordered(PairList list) {
    const auto count = static_cast<std::size_t>(list.count);
    const TextSlot* const aliases = list.aliases.slotdata();
    const TextSlot* const addresses = list.addresses.slotdata();
    bool distinct = true;
    for (std::size_t i = 1; i < count && distinct; ++i) {
        distinct = comparepairs(aliases[i - 1], addresses[i - 1], aliases[i], addresses[i]) < 0;
    }
    if (!distinct) {
        const PairOrder order(list);
        const PairKeys keys = sorted(order, list);
        // The slots of pairs with a long text are put aside, since the list's own slots are
        // written over in the new order.
        std::vector<TextSlot> longslots;
        for (const PairKey& key : keys) {
            if (!key.isshort()) {
                longslots.push_back(aliases[key.slot()]);
                longslots.push_back(addresses[key.slot()]);
            }
        }
        TextSlot* const toaliases = list.aliases.mutableslots();
        TextSlot* const toaddresses = list.addresses.mutableslots();
        std::size_t kept = 0;
        std::size_t nextlong = 0;
        for (const PairKey& key : keys) {
            TextSlot alias;
            TextSlot address;
            if (key.isshort()) {
                alias = TextSlot::fromwords(key.alias1, key.alias2);
                address = TextSlot::fromwords(key.address1, key.address2);
            } else {
                alias = longslots[nextlong++];
                address = longslots[nextlong++];
            }
            if (kept == 0 || !samepair(toaliases[kept - 1], toaddresses[kept - 1], alias, address)) {
                toaliases[kept] = alias;
                toaddresses[kept] = address;
                ++kept;
            }
        }
        list.count = static_cast<std::int32_t>(kept);
    }
    list.aliases.resize(static_cast<std::size_t>(list.count));
    list.addresses.resize(static_cast<std::size_t>(list.count));
    dropaloneemptypair(list);
    return list;
}

}  // namespace logutil
