#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "pairs/textprefix.hpp"
#include "workspace/workspace.hpp"

namespace logutil {

namespace {

// One pair of either set, with the first eight bytes of its alias as a number, so that most
// comparisons of a sort are one comparison of two numbers.
struct PairRef {
    std::uint64_t prefix;
    std::string_view alias;
    std::string_view address;
};

// By alias, then by address, character codes compared as unsigned.
bool before(const PairRef& a, const PairRef& b) {
    if (a.prefix != b.prefix) {
        return a.prefix < b.prefix;
    }
    if (const int order = a.alias.compare(b.alias); order != 0) {
        return order < 0;
    }
    return a.address < b.address;
}

bool same(const PairRef& a, const PairRef& b) {
    return a.alias == b.alias && a.address == b.address;
}

std::vector<PairRef> ordered(const StringSequence& aliases, const StringSequence& addresses,
                             std::int32_t count) {
    std::vector<PairRef> pairs;
    pairs.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        pairs.push_back({prefixof(aliases[i]), aliases[i], addresses[i]});
    }
    // An IP list written by this program is in order already, and so are the logged values.
    if (!std::is_sorted(pairs.begin(), pairs.end(), before)) {
        std::sort(pairs.begin(), pairs.end(), before);
    }
    return pairs;
}

}  // namespace

// The logged values become every distinct pair of both sets, ordered by alias and then by
// address: what sorting the two sets together by alias and removing duplicates leaves. Each set
// is put in that order on its own and the two are merged, which costs a fraction of sorting them
// as one by alias and then each run of one alias again by address.
void Workspace::combine() {
    const std::vector<PairRef> logged = ordered(loggedaliases, loggedips, loggedcount);
    const std::vector<PairRef> list = ordered(listaliases, listips, listcount);
    std::vector<PairRef> all;
    all.reserve(logged.size() + list.size());
    std::merge(logged.begin(), logged.end(), list.begin(), list.end(), std::back_inserter(all),
               before);
    all.erase(std::unique(all.begin(), all.end(), same), all.end());
    // Duplicate removal keeps no pair that equals the empty slot after the last one: an empty
    // alias with an empty address survives only beside another pair.
    if (all.size() == 1 && all[0].alias.empty() && all[0].address.empty()) {
        all.clear();
    }

    StringSequence aliases;
    StringSequence addresses;
    aliases.reserve(all.size() + 1);
    addresses.reserve(all.size() + 1);
    for (const PairRef& pair : all) {
        aliases.push_back(pair.alias);
        addresses.push_back(pair.address);
    }
    aliases.push_back({});
    addresses.push_back({});
    loggedcount = static_cast<std::int32_t>(all.size());
    loggedaliases = std::move(aliases);
    loggedips = std::move(addresses);
    controls_.setindicator("Combined into Logged Values");
}

}  // namespace logutil
