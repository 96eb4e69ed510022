/*
 * Keeps the pairs seen in seen_, found again through a hash table of their numbers, and mirrors
 * each new one onto the end of pairs_, the list that links are worked out from. Links are worked
 * out lazily: setlist and see only mark a watch as not current, and match calls workout on such a
 * watch when neither the alias nor the host settles the answer. So match may change the watches,
 * and a run of new pairs between two matches costs one working out per watch at most.
 */
#include "pairs/watchedlinks.hpp"

#include <functional>
#include <utility>

#include "pairs/host.hpp"

namespace logutil {

namespace {

// The two hashes are mixed unevenly, so a pair and the same two texts swapped do not simply share
// a place.
std::size_t hashofpair(std::string_view alias, std::string_view address) {
    const std::size_t a = std::hash<std::string_view>{}(alias);
    const std::size_t b = std::hash<std::string_view>{}(address);
    return (a * 0x9e3779b97f4a7c15ULL) ^ (b + 0x7f4a7c159e3779b9ULL + (a << 6) + (a >> 2));
}

bool completepair(std::string_view alias, std::string_view address) {
    return !alias.empty() && !address.empty();
}

}  // namespace

// The size of places_ must stay a power of two, as placeof masks with size - 1; 64 doubled by grow
// keeps it so.
WatchedLinks::WatchedLinks(const LinkedLimits& limits) : limits_(limits), places_(64, -1) {}

void WatchedLinks::setlist(PairList list) {
    pairs_ = std::move(list);
    // Both columns are cut or filled to count first, so the slots pushed below stay in step: with
    // 5 pairs listed and 2 seen, the seen ones land at 5 and 6 in each, and count becomes 7.
    pairs_.aliases.resize(static_cast<std::size_t>(pairs_.count));
    pairs_.addresses.resize(static_cast<std::size_t>(pairs_.count));
    // Shared before any slot is pushed, since a slot of a long text refers to text kept outside
    // it.
    pairs_.aliases.sharetexts(seen_.aliases);
    pairs_.addresses.sharetexts(seen_.addresses);
    for (std::int32_t i = 0; i < seen_.count; ++i) {
        pairs_.aliases.pushslot(seen_.aliases.slot(static_cast<std::size_t>(i)));
        pairs_.addresses.pushslot(seen_.addresses.slot(static_cast<std::size_t>(i)));
    }
    pairs_.count = slotcount(pairs_.aliases);
    for (Watch& watch : watches_) {
        watch.current = false;
    }
}

void WatchedLinks::setwatched(const std::vector<std::string>& aliases,
                              const std::vector<std::string>& addresses) {
    std::vector<Watch> watches;
    for (const std::string& alias : aliases) {
        bool known = false;
        for (const Watch& watch : watches) {
            known = known || watch.alias == alias;
        }
        if (known || alias.empty()) {
            continue;
        }
        // A player watched before keeps what was worked out for him.
        Watch kept;
        kept.alias = alias;
        for (Watch& watch : watches_) {
            if (watch.alias == alias) {
                // The old watch is moved whole, current flag included, so changing the watched
                // players does not by itself force links to be worked out again.
                kept = std::move(watch);
                break;
            }
        }
        watches.push_back(std::move(kept));
    }
    watches_ = std::move(watches);
    addresses_.clear();
    hosts_.clear();
    for (const std::string& address : addresses) {
        // The first address given for a host wins. The size taken here is the number the address
        // gets when it is pushed next.
        if (!address.empty() &&
            hosts_.emplace(std::string(hostof(address)), addresses_.size()).second) {
            addresses_.push_back(address);
        }
    }
}

// Gives the place that holds the pair, or the free place where it belongs. The probe ends only
// because a free place exists, which see ensures by growing the table once it is more than half
// full.
std::size_t WatchedLinks::placeof(std::string_view alias, std::string_view address) const {
    const std::size_t mask = places_.size() - 1;
    std::size_t at = hashofpair(alias, address) & mask;
    while (places_[at] >= 0) {
        const auto n = static_cast<std::size_t>(places_[at]);
        if (seen_.aliases[n] == alias && seen_.addresses[n] == address) {
            break;
        }
        at = (at + 1) & mask;
    }
    return at;
}

void WatchedLinks::grow() {
    places_.assign(places_.size() * 2, -1);
    for (std::int32_t n = 0; n < seen_.count; ++n) {
        const auto i = static_cast<std::size_t>(n);
        // The pairs seen are distinct, so placeof ends at a free place for each.
        places_[placeof(seen_.aliases[i], seen_.addresses[i])] = n;
    }
}

bool WatchedLinks::leadson(std::int32_t hop) const {
    // With a limit of 2, aliases at hops 0 and 1 lead on and one at hop 2 does not; without a
    // limit all do.
    return !limits_.hops || hop < *limits_.hops;
}

bool WatchedLinks::touches(const Watch& watch, std::string_view alias,
                           std::string_view host) const {
    // A new pair changes the links only through an alias that leads on, or a host led through;
    // a host that passes the shared limit is among those, so it is passed over from then on.
    const auto reached = watch.hops.find(std::string(alias));
    return (reached != watch.hops.end() && leadson(reached->second)) ||
           watch.hosts.count(std::string(host)) != 0;
}

bool WatchedLinks::see(std::string_view alias, std::string_view address) {
    const std::size_t at = placeof(alias, address);
    if (places_[at] >= 0) {
        return false;
    }
    // The count before the push is the new pair's number.
    places_[at] = seen_.count;
    seen_.aliases.push_back(alias);
    seen_.addresses.push_back(address);
    ++seen_.count;
    // With 64 places, the 33rd pair makes 66 > 64 and doubles the table to 128.
    if (static_cast<std::size_t>(seen_.count) * 2 > places_.size()) {
        grow();
    }
    // The pair's texts are kept once, in the pairs seen; only a long one lies outside its slot.
    const auto last = static_cast<std::size_t>(seen_.count - 1);
    for (auto [to, from] : {std::pair{&pairs_.aliases, &seen_.aliases},
                            std::pair{&pairs_.addresses, &seen_.addresses}}) {
        if (!from->slot(last).isinline()) {
            to->sharetexts(*from);
        }
        to->pushslot(from->slot(last));
    }
    ++pairs_.count;
    // A pair lacking its alias or address is still kept, but makes no watch stale.
    if (completepair(alias, address)) {
        const std::string_view host = hostof(address);
        for (Watch& watch : watches_) {
            if (watch.current && touches(watch, alias, host)) {
                watch.current = false;
            }
        }
    }
    return true;
}

void WatchedLinks::workout(Watch& watch) {
    const LinkedPairs found = linked(pairs_, LinkedStart::alias, watch.alias, limits_);
    watch.hops.clear();
    watch.hosts.clear();
    // Entered before the pairs found, as emplace keeps the first entry: the watched alias stays at
    // hop 0 whatever hop a pair gives it.
    watch.hops.emplace(watch.alias, 0);
    for (std::int32_t i = 0; i < found.pairs.count; ++i) {
        const std::int32_t hop = found.hops[static_cast<std::size_t>(i)];
        watch.hops.emplace(std::string(found.pairs.aliases[i]), hop);
        if (leadson(hop)) {
            watch.hosts.emplace(hostof(found.pairs.addresses[i]));
        }
    }
    watch.current = true;
}

std::optional<WatchedMatch> WatchedLinks::match(std::string_view alias, std::string_view address) {
    for (const Watch& watch : watches_) {
        if (watch.alias == alias) {
            return WatchedMatch{watch.alias, 0, false};
        }
    }
    if (!address.empty()) {
        if (const auto host = hosts_.find(std::string(hostof(address))); host != hosts_.end()) {
            return WatchedMatch{addresses_[host->second], 0, true};
        }
    }
    // An empty alias is linked to nobody, so no watch is worked out for it.
    if (alias.empty()) {
        return std::nullopt;
    }
    std::optional<WatchedMatch> nearest;
    const std::string key(alias);
    for (Watch& watch : watches_) {
        if (!watch.current) {
            workout(watch);
        }
        const auto reached = watch.hops.find(key);
        // Strictly fewer hops are needed to replace a match, so of two watches at 2 hops the
        // earlier one stays.
        if (reached != watch.hops.end() && (!nearest || reached->second < nearest->hops)) {
            nearest = WatchedMatch{watch.alias, reached->second, false};
        }
    }
    return nearest;
}

}  // namespace logutil
