#include "pairs/combine.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace logutil {

namespace {

// One pair of either list, with the first eight bytes of its alias as a number, so that most
// comparisons of a sort are one comparison of two numbers.
struct PairRef {
    std::uint64_t prefix;
    const TextSlot* alias;
    const TextSlot* address;
};

// By alias, then by address, character codes compared as unsigned.
bool before(const PairRef& a, const PairRef& b) {
    if (a.prefix != b.prefix) {
        return a.prefix < b.prefix;
    }
    if (const int order = comparetexts(*a.alias, *b.alias); order != 0) {
        return order < 0;
    }
    return comparetexts(*a.address, *b.address) < 0;
}

bool same(const PairRef& a, const PairRef& b) {
    return comparetexts(*a.alias, *b.alias) == 0 && comparetexts(*a.address, *b.address) == 0;
}

std::vector<PairRef> ordered(const PairList& pairs) {
    std::vector<PairRef> refs;
    refs.reserve(static_cast<std::size_t>(pairs.count));
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        const TextSlot& alias = pairs.aliases.slot(i);
        refs.push_back({alias.prefix(), &alias, &pairs.addresses.slot(i)});
    }
    // An IP list written by this program is in order already, and so are the logged values.
    if (!std::is_sorted(refs.begin(), refs.end(), before)) {
        std::sort(refs.begin(), refs.end(), before);
    }
    return refs;
}

}  // namespace

// Each list is put in order on its own and the two are merged, which costs a fraction of sorting
// them as one by alias and then each run of one alias again by address.
PairList combined(const PairList& first, const PairList& second) {
    const std::vector<PairRef> a = ordered(first);
    const std::vector<PairRef> b = ordered(second);
    std::vector<PairRef> all;
    all.reserve(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all), before);
    all.erase(std::unique(all.begin(), all.end(), same), all.end());

    PairList pairs;
    for (const PairList* from : {&first, &second}) {
        pairs.aliases.sharetexts(from->aliases);
        pairs.addresses.sharetexts(from->addresses);
    }
    pairs.aliases.reserve(all.size());
    pairs.addresses.reserve(all.size());
    for (const PairRef& pair : all) {
        pairs.aliases.pushslot(*pair.alias);
        pairs.addresses.pushslot(*pair.address);
    }
    pairs.count = slotcount(pairs.aliases);
    dropaloneemptypair(pairs);
    return pairs;
}

}  // namespace logutil
