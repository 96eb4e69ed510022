#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pairs/linked.hpp"
#include "pairs/pairlist.hpp"

namespace logutil {

// Why a player seen is of interest: the watched alias he is, or is linked to, or the watched
// address whose host he connected from.
struct WatchedMatch {
    std::string watched;  // the watched alias, or the watched address as it was given
    std::int32_t hops = 0;
    bool byaddress = false;
};

// The players watched on a live server, and who among the players seen is linked to one of them:
// as linked links aliases, through the pairs of the list and those seen since, within the
// limits. Each watched alias's links are worked out again only once a pair that may change them
// is seen (one of an alias it reaches, or on a host it leads through), so a busy server costs a
// look-up a connection. It holds the list's pairs and each distinct pair seen once, no more.
class WatchedLinks {
public:
    explicit WatchedLinks(const LinkedLimits& limits);

    // The list's pairs in the place of those before; the pairs seen are kept.
    void setlist(PairList list);

    // The aliases and the addresses watched; a host of an address is watched on every port.
    void setwatched(const std::vector<std::string>& aliases,
                    const std::vector<std::string>& addresses);

    // Adds a pair seen on the server; true when it was not seen before.
    bool see(std::string_view alias, std::string_view address);

    // The nearest watched player of a pair seen: the alias watched, then the address's host
    // watched, then the watched alias linked to it in the fewest hops, the first given of those
    // as near. Nothing when it is none of them.
    std::optional<WatchedMatch> match(std::string_view alias, std::string_view address);

    // The distinct pairs seen, in the order first seen.
    const PairList& seen() const { return seen_; }

private:
    struct Watch {
        std::string alias;
        bool current = false;
        // The aliases linked to it, with their hops, and the hosts that lead on from them.
        std::unordered_map<std::string, std::int32_t> hops;
        std::unordered_set<std::string> hosts;
    };

    void workout(Watch& watch);
    bool touches(const Watch& watch, std::string_view alias, std::string_view host) const;
    bool leadson(std::int32_t hop) const;
    std::size_t placeof(std::string_view alias, std::string_view address) const;
    void grow();

    LinkedLimits limits_;
    PairList pairs_;  // the list's pairs, then those seen
    PairList seen_;
    // The numbers of the pairs seen, open addressed by their hash; -1 is a free place.
    std::vector<std::int32_t> places_;
    std::vector<Watch> watches_;
    std::vector<std::string> addresses_;
    std::unordered_map<std::string, std::size_t> hosts_;  // watched host: its address's number
};

}  // namespace logutil
