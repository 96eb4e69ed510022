#include "pairs/linked.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

#include "pairs/host.hpp"
#include "runtime/largepages.hpp"

namespace logutil {

namespace {

// A text as one slot whatever slot it came in: a text of up to fifteen bytes inline, with zeros
// after it, so that equal short texts have equal bytes; a longer one pointing where it lies.
TextSlot keyof(std::string_view text) {
    return text.size() <= TextSlot::inlinesize ? TextSlot::inlined(text)
                                               : TextSlot::pointing(text.data(), text.size());
}

TextSlot keyof(const TextSlot& slot) {
    return slot.isinline() ? slot : keyof(slot.text());
}

// The host of an address slot as a key; an inline address without a port is its own key.
TextSlot hostkeyof(const TextSlot& address) {
    const std::string_view text = address.text();
    const std::string_view host = hostof(text);
    return host.size() == text.size() ? keyof(address) : keyof(host);
}

// The two words of an inline key.
struct Words {
    std::uint64_t low;
    std::uint64_t high;
};

Words wordsof(const TextSlot& key) {
    Words w;
    std::memcpy(&w, key.rawbytes(), sizeof w);
    return w;
}

bool samekey(const TextSlot& a, const TextSlot& b) {
    if (a.isinline() || b.isinline()) {
        const Words x = wordsof(a);
        const Words y = wordsof(b);
        return a.isinline() && b.isinline() && ((x.low ^ y.low) | (x.high ^ y.high)) == 0;
    }
    return a.text() == b.text();
}

std::uint64_t hashkey(const TextSlot& key) {
    if (!key.isinline()) {
        return std::hash<std::string_view>{}(key.text());
    }
    const Words w = wordsof(key);
    std::uint64_t h = (w.low ^ 0x9e3779b97f4a7c15ULL) * 0xbf58476d1ce4e5b9ULL;
    h = ((h << 31) | (h >> 33)) ^ w.high;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 32);
}

// Numbers for distinct texts, 0, 1, 2, … in the order they are first seen.
class TextNumbers {
public:
    explicit TextNumbers(std::size_t expected) {
        std::size_t capacity = 64;
        while (capacity < expected) {
            capacity *= 2;
        }
        table_.assign(capacity, Entry{});
    }

    std::int32_t add(const TextSlot& key) {
        std::size_t at = placeof(key);
        if (table_[at].number < 0) {
            table_[at] = Entry{key, static_cast<std::int32_t>(keys_.size())};
            keys_.push_back(key);
            // Under half full, so a probe ends soon.
            if (keys_.size() * 2 > table_.size()) {
                grow();
            }
            return static_cast<std::int32_t>(keys_.size() - 1);
        }
        return table_[at].number;
    }

    // The text's number, or -1 for a text never added.
    std::int32_t find(const TextSlot& key) const { return table_[placeof(key)].number; }

    const TextSlot& key(std::int32_t number) const {
        return keys_[static_cast<std::size_t>(number)];
    }
    std::int32_t size() const { return static_cast<std::int32_t>(keys_.size()); }

private:
    struct Entry {
        TextSlot key;
        std::int32_t number = -1;
    };

    // The entry that holds the key, or the empty one where it would go.
    std::size_t placeof(const TextSlot& key) const {
        const std::size_t mask = table_.size() - 1;
        std::size_t at = static_cast<std::size_t>(hashkey(key)) & mask;
        while (table_[at].number >= 0 && !samekey(table_[at].key, key)) {
            at = (at + 1) & mask;
        }
        return at;
    }

    void grow() {
        table_.assign(table_.size() * 2, Entry{});
        for (std::size_t n = 0; n < keys_.size(); ++n) {
            table_[placeof(keys_[n])] = Entry{keys_[n], static_cast<std::int32_t>(n)};
        }
    }

    std::vector<Entry, LargePageAllocator<Entry>> table_;
    std::vector<TextSlot> keys_;
};

// Items grouped by a number from 0 to groups - 1, in one pass to count and one to place.
class Groups {
public:
    template <typename GroupOf, typename ItemOf>
    Groups(std::size_t groups, std::size_t items, GroupOf groupof, ItemOf itemof)
        : starts_(groups + 1, 0) {
        for (std::size_t i = 0; i < items; ++i) {
            if (const std::int32_t g = groupof(i); g >= 0) {
                ++starts_[static_cast<std::size_t>(g) + 1];
            }
        }
        for (std::size_t g = 0; g < groups; ++g) {
            starts_[g + 1] += starts_[g];
        }
        items_.resize(starts_[groups]);
        std::vector<std::int32_t> next(starts_.begin(), starts_.end() - 1);
        for (std::size_t i = 0; i < items; ++i) {
            if (const std::int32_t g = groupof(i); g >= 0) {
                items_[static_cast<std::size_t>(next[static_cast<std::size_t>(g)]++)] = itemof(i);
            }
        }
    }

    // The items of group g.
    const std::int32_t* begin(std::int32_t g) const {
        return items_.data() + starts_[static_cast<std::size_t>(g)];
    }
    const std::int32_t* end(std::int32_t g) const {
        return items_.data() + starts_[static_cast<std::size_t>(g) + 1];
    }

private:
    std::vector<std::int32_t> starts_;
    std::vector<std::int32_t> items_;
};

bool textbefore(const TextSlot& a, const TextSlot& b) {
    return comparetexts(a, b) < 0;
}

}  // namespace

LinkedPairs linked(const PairList& list, LinkedStart from, std::string_view start,
                   const LinkedLimits& limits) {
    const auto count = static_cast<std::size_t>(list.count);
    const TextSlot* const aliasslots = list.aliases.slotdata();
    const TextSlot* const addressslots = list.addresses.slotdata();

    // Each complete pair's alias and host as numbers; -1 for a pair that takes no part.
    TextNumbers aliases(count);
    TextNumbers hosts(count);
    std::vector<std::int32_t> aliasofpair(count, -1);
    std::vector<std::int32_t> hostofpair(count, -1);
    for (std::size_t i = 0; i < count; ++i) {
        const TextSlot& alias = aliasslots[i];
        const TextSlot& address = addressslots[i];
        if (alias.text().empty() || address.text().empty()) {
            continue;
        }
        aliasofpair[i] = aliases.add(keyof(alias));
        hostofpair[i] = hosts.add(hostkeyof(address));
    }
    const auto toint = [](std::size_t i) { return static_cast<std::int32_t>(i); };
    const Groups pairsofalias(static_cast<std::size_t>(aliases.size()), count,
                              [&](std::size_t i) { return aliasofpair[i]; }, toint);
    const Groups aliasesofhost(static_cast<std::size_t>(hosts.size()), count,
                               [&](std::size_t i) { return hostofpair[i]; },
                               [&](std::size_t i) { return aliasofpair[i]; });

    // Aliases in the order reached, which is that of their hops.
    std::vector<std::int32_t> hopof(static_cast<std::size_t>(aliases.size()), -1);
    std::vector<std::int32_t> reached;
    std::vector<bool> hostdone(static_cast<std::size_t>(hosts.size()), false);
    const auto reach = [&](std::int32_t alias, std::int32_t hop) {
        if (hopof[static_cast<std::size_t>(alias)] < 0) {
            hopof[static_cast<std::size_t>(alias)] = hop;
            reached.push_back(alias);
        }
    };
    if (from == LinkedStart::alias) {
        if (const std::int32_t alias = aliases.find(keyof(start)); alias >= 0) {
            reach(alias, 0);
        }
    } else if (const std::int32_t host = hosts.find(keyof(hostof(start))); host >= 0) {
        hostdone[static_cast<std::size_t>(host)] = true;
        for (const std::int32_t* a = aliasesofhost.begin(host); a != aliasesofhost.end(host); ++a) {
            reach(*a, 0);
        }
    }

    // The distinct aliases of a host are counted only up to the one past the limit, each host
    // once, so a host of many aliases costs no more than its pairs.
    std::vector<std::int32_t> countedfor(static_cast<std::size_t>(aliases.size()), -1);
    const auto overlimit = [&](std::int32_t host) {
        if (!limits.sharedlimit) {
            return false;
        }
        std::int32_t distinct = 0;
        for (const std::int32_t* a = aliasesofhost.begin(host); a != aliasesofhost.end(host); ++a) {
            if (countedfor[static_cast<std::size_t>(*a)] != host) {
                countedfor[static_cast<std::size_t>(*a)] = host;
                if (++distinct > *limits.sharedlimit) {
                    return true;
                }
            }
        }
        return false;
    };
    for (std::size_t next = 0; next < reached.size(); ++next) {
        const std::int32_t alias = reached[next];
        const std::int32_t hop = hopof[static_cast<std::size_t>(alias)];
        if (limits.hops && hop >= *limits.hops) {
            break;
        }
        for (const std::int32_t* p = pairsofalias.begin(alias); p != pairsofalias.end(alias);
             ++p) {
            const std::int32_t host = hostofpair[static_cast<std::size_t>(*p)];
            if (hostdone[static_cast<std::size_t>(host)]) {
                continue;
            }
            hostdone[static_cast<std::size_t>(host)] = true;
            if (overlimit(host)) {
                continue;
            }
            for (const std::int32_t* a = aliasesofhost.begin(host); a != aliasesofhost.end(host);
                 ++a) {
                reach(*a, hop + 1);
            }
        }
    }

    // Only the pairs found are put in order: the aliases of each hop, then each alias's pairs.
    LinkedPairs found;
    found.pairs.aliases.sharetexts(list.aliases);
    found.pairs.addresses.sharetexts(list.addresses);
    const auto byalias = [&](std::int32_t a, std::int32_t b) {
        return textbefore(aliases.key(a), aliases.key(b));
    };
    std::vector<std::int32_t> own;
    for (auto first = reached.begin(); first != reached.end();) {
        const std::int32_t hop = hopof[static_cast<std::size_t>(*first)];
        const auto last = std::find_if(first, reached.end(), [&](std::int32_t a) {
            return hopof[static_cast<std::size_t>(a)] != hop;
        });
        std::sort(first, last, byalias);
        for (auto a = first; a != last; ++a) {
            own.assign(pairsofalias.begin(*a), pairsofalias.end(*a));
            std::sort(own.begin(), own.end(), [&](std::int32_t p, std::int32_t q) {
                return textbefore(addressslots[p], addressslots[q]);
            });
            for (std::size_t k = 0; k < own.size(); ++k) {
                const TextSlot& address = addressslots[own[k]];
                if (k > 0 && comparetexts(address, addressslots[own[k - 1]]) == 0) {
                    continue;
                }
                found.pairs.aliases.pushslot(aliasslots[own[k]]);
                found.pairs.addresses.pushslot(address);
                found.hops.push_back(hop);
            }
        }
        first = last;
    }
    found.pairs.count = slotcount(found.pairs.aliases);
    return found;
}

}  // namespace logutil
