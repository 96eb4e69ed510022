#include "pairs/combine.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace logutil {

namespace {

// One pair of either list with the words that order it: for a short alias and a short address,
// nearly every pair, comparing two pairs is comparing these numbers, without a look at the slots.
struct PairKey {
    std::uint64_t alias1;
    std::uint64_t alias2;
    std::uint64_t address1;
    std::uint64_t address2;
    const TextSlot* alias;
    const TextSlot* address;
    bool short_;

    PairKey(const TextSlot& a, const TextSlot& d)
        : alias1(a.prefix()),
          alias2(a.isinline() ? a.secondword() : 0),
          address1(d.prefix()),
          address2(d.isinline() ? d.secondword() : 0),
          alias(&a),
          address(&d),
          short_(a.isinline() && d.isinline()) {}
};

// -1, 0 or 1 as pair a sorts before, equals or sorts after pair b: by alias, then by address.
int compare(const PairKey& a, const PairKey& b) {
    if (a.alias1 != b.alias1) {
        return a.alias1 < b.alias1 ? -1 : 1;
    }
    if (a.short_ && b.short_) {
        if (a.alias2 != b.alias2) {
            return a.alias2 < b.alias2 ? -1 : 1;
        }
        if (a.address1 != b.address1) {
            return a.address1 < b.address1 ? -1 : 1;
        }
        return a.address2 == b.address2 ? 0 : (a.address2 < b.address2 ? -1 : 1);
    }
    if (const int byalias = comparetexts(*a.alias, *b.alias); byalias != 0) {
        return byalias;
    }
    return comparetexts(*a.address, *b.address);
}

bool before(const PairKey& a, const PairKey& b) {
    return compare(a, b) < 0;
}

std::vector<PairKey> ordered(const PairList& pairs) {
    std::vector<PairKey> keys;
    keys.reserve(static_cast<std::size_t>(pairs.count));
    const TextSlot* const aliases = pairs.aliases.slotdata();
    const TextSlot* const addresses = pairs.addresses.slotdata();
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        keys.emplace_back(aliases[i], addresses[i]);
    }
    // An IP list written by this program is in order already, and so are the logged values:
    // checked in one pass.
    if (!std::is_sorted(keys.begin(), keys.end(), before)) {
        std::sort(keys.begin(), keys.end(), before);
    }
    return keys;
}

}  // namespace

// Each list is put in order on its own and the two are merged, dropping repeats as they meet:
// a fraction of the cost of sorting them as one by alias and then each run of one alias again by
// address. No text is copied: the result's slots are those of the two lists.
PairList combined(const PairList& first, const PairList& second) {
    const std::vector<PairKey> a = ordered(first);
    const std::vector<PairKey> b = ordered(second);
    PairList pairs;
    for (const PairList* from : {&first, &second}) {
        pairs.aliases.sharetexts(from->aliases);
        pairs.addresses.sharetexts(from->addresses);
    }
    TextSlot* const aliases = pairs.aliases.appendroom(a.size() + b.size());
    TextSlot* const addresses = pairs.addresses.appendroom(a.size() + b.size());
    std::size_t count = 0;
    const PairKey* last = nullptr;
    const auto keep = [&](const PairKey& pair) {
        if (last == nullptr || compare(*last, pair) != 0) {
            aliases[count] = *pair.alias;
            addresses[count] = *pair.address;
            ++count;
        }
        last = &pair;
    };
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        keep(before(*j, *i) ? *j++ : *i++);
    }
    std::for_each(i, a.end(), keep);
    std::for_each(j, b.end(), keep);
    pairs.aliases.appended(count);
    pairs.addresses.appended(count);
    pairs.count = slotcount(pairs.aliases);
    dropaloneemptypair(pairs);
    return pairs;
}

}  // namespace logutil
