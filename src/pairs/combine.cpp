#include "pairs/combine.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/largepages.hpp"

namespace logutil {

namespace {

// One pair of either list with the words that order it: for a short alias and a short address,
// nearly every pair, comparing two pairs is comparing these numbers, without a look at the slots.
struct PairKey {
    std::uint64_t alias1;
    std::uint64_t alias2;
    std::uint64_t address1;
    std::uint64_t address2;
    // The pair's slot number, which of the two lists it is in, and whether both texts are short:
    // a whole word, so that every slot number of a list fits, at no cost in room beside the four.
    std::uint64_t from;

    std::size_t slot() const { return from >> 2; }
    std::size_t list() const { return (from >> 1) & 1; }
    bool isshort() const { return (from & 1) != 0; }
};
static_assert(sizeof(PairKey) == 5 * sizeof(std::uint64_t));

// The pairs of both lists in one order: by alias, then by address.
class PairOrder {
public:
    PairOrder(const PairList& first, const PairList& second)
        : aliases_{first.aliases.slotdata(), second.aliases.slotdata()},
          addresses_{first.addresses.slotdata(), second.addresses.slotdata()} {}

    PairKey key(std::size_t list, std::size_t slot) const {
        const TextSlot& a = aliases_[list][slot];
        const TextSlot& d = addresses_[list][slot];
        const bool isshort = a.isinline() && d.isinline();
        return PairKey{a.prefix(), a.isinline() ? a.secondword() : 0, d.prefix(),
                       d.isinline() ? d.secondword() : 0,
                       std::uint64_t{slot} << 2 | std::uint64_t{list} << 1 | (isshort ? 1u : 0u)};
    }
    const TextSlot& alias(const PairKey& key) const { return aliases_[key.list()][key.slot()]; }
    const TextSlot& address(const PairKey& key) const { return addresses_[key.list()][key.slot()]; }
    // The slots again, made from the words where both are short: the lists' slots, far apart in
    // the merged order, are read only for long texts.
    TextSlot aliasslot(const PairKey& key) const {
        return key.isshort() ? TextSlot::fromwords(key.alias1, key.alias2) : alias(key);
    }
    TextSlot addressslot(const PairKey& key) const {
        return key.isshort() ? TextSlot::fromwords(key.address1, key.address2) : address(key);
    }

    // -1, 0 or 1 as pair a sorts before, equals or sorts after pair b.
    int compare(const PairKey& a, const PairKey& b) const {
        if (a.alias1 != b.alias1) {
            return a.alias1 < b.alias1 ? -1 : 1;
        }
        if (a.isshort() && b.isshort()) {
            if (a.alias2 != b.alias2) {
                return a.alias2 < b.alias2 ? -1 : 1;
            }
            if (a.address1 != b.address1) {
                return a.address1 < b.address1 ? -1 : 1;
            }
            return a.address2 == b.address2 ? 0 : (a.address2 < b.address2 ? -1 : 1);
        }
        if (const int byalias = comparetexts(alias(a), alias(b)); byalias != 0) {
            return byalias;
        }
        return comparetexts(address(a), address(b));
    }

private:
    const TextSlot* aliases_[2];
    const TextSlot* addresses_[2];
};

// Big, and new: on large pages, each a single fault.
using PairKeys = std::vector<PairKey, LargePageAllocator<PairKey>>;

// The pairs of a list that is out of order, sorted as keys.
PairKeys sorted(const PairOrder& order, const PairList& pairs, std::size_t list) {
    const auto before = [&order](const PairKey& a, const PairKey& b) {
        return order.compare(a, b) < 0;
    };
    PairKeys keys;
    keys.reserve(static_cast<std::size_t>(pairs.count));
    for (std::size_t slot = 0; slot < static_cast<std::size_t>(pairs.count); ++slot) {
        keys.push_back(order.key(list, slot));
    }
    // Dealt out by the first twelve bits of the alias, which order the piles, and each
    // pile sorted alone: small sorts that stay in the cache.
    constexpr std::size_t piles = std::size_t{1} << 12;
    const auto pileof = [](const PairKey& key) {
        return static_cast<std::size_t>(key.alias1 >> 52);
    };
    std::vector<std::size_t> starts(piles + 1, 0);
    for (const PairKey& key : keys) {
        ++starts[pileof(key) + 1];
    }
    for (std::size_t pile = 0; pile < piles; ++pile) {
        starts[pile + 1] += starts[pile];
    }
    PairKeys dealt(keys.size());
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    for (const PairKey& key : keys) {
        dealt[next[pileof(key)]++] = key;
    }
    for (std::size_t pile = 0; pile < piles; ++pile) {
        if (starts[pile + 1] - starts[pile] > 1) {
            std::sort(dealt.begin() + static_cast<std::ptrdiff_t>(starts[pile]),
                      dealt.begin() + static_cast<std::ptrdiff_t>(starts[pile + 1]), before);
        }
    }
    return dealt;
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

// The pairs of a list in order, for the merge: its own slots, or its sorted keys.
class OrderedPairs {
public:
    OrderedPairs(const PairOrder& order, const PairList& pairs, std::size_t list)
        : order_(order),
          aliases_(pairs.aliases.slotdata()),
          addresses_(pairs.addresses.slotdata()),
          count_(static_cast<std::size_t>(pairs.count)) {
        if (!inorder(pairs)) {
            keys_ = sorted(order, pairs, list);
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
    const PairOrder& order_;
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
    const PairOrder order(first, second);
    const OrderedPairs a(order, first, 0);
    const OrderedPairs b(order, second, 1);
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

}  // namespace logutil
