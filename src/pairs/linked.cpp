#include "pairs/linked.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <utility>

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

// A hash of a key whose high bits are good: tables and buckets are chosen by them.
std::uint64_t hashkey(const TextSlot& key) {
    Words w;
    if (key.isinline()) {
        w = wordsof(key);
    } else {
        w = Words{std::hash<std::string_view>{}(key.text()), ~std::uint64_t{0}};
    }
    std::uint64_t h = w.low * 0x9e3779b97f4a7c15ULL;
    h = ((h << 32) | (h >> 32)) ^ w.high;
    return h * 0xbf58476d1ce4e5b9ULL;
}

// Keys numbered 0, 1, 2, … in the order they are first added: the aliases and hosts a search
// reaches, which are few beside the list's.
class KeyNumbers {
public:
    KeyNumbers() : table_(16) {}

    // The key's number, and whether the key is new.
    std::pair<std::int32_t, bool> add(const TextSlot& key) {
        Entry& entry = table_[placeof(key)];
        if (entry.generation == generation_) {
            return {entry.number, false};
        }
        const auto number = static_cast<std::int32_t>(keys_.size());
        entry = Entry{key, number, generation_};
        keys_.push_back(key);
        // Under half full, so a probe ends soon.
        if (keys_.size() * 2 > table_.size()) {
            grow();
        }
        return {number, true};
    }

    const TextSlot& key(std::int32_t number) const {
        return keys_[static_cast<std::size_t>(number)];
    }
    std::int32_t size() const { return static_cast<std::int32_t>(keys_.size()); }

    // Empty again, at once whatever its size.
    void clear() {
        keys_.clear();
        ++generation_;
    }

private:
    struct Entry {
        TextSlot key;
        std::int32_t number = 0;
        std::uint32_t generation = 0;  // in use when it is the table's
    };

    // The entry that holds the key, or the free one where it would go.
    std::size_t placeof(const TextSlot& key) const {
        const std::size_t mask = table_.size() - 1;
        std::size_t at = static_cast<std::size_t>(hashkey(key) >> shift_);
        while (table_[at].generation == generation_ && !samekey(table_[at].key, key)) {
            at = (at + 1) & mask;
        }
        return at;
    }

    void grow() {
        table_.assign(table_.size() * 2, Entry{});
        generation_ = 1;
        --shift_;
        for (std::size_t n = 0; n < keys_.size(); ++n) {
            table_[placeof(keys_[n])] = Entry{keys_[n], static_cast<std::int32_t>(n), generation_};
        }
    }

    std::vector<Entry> table_;
    std::vector<TextSlot> keys_;
    std::uint32_t generation_ = 1;
    int shift_ = 64 - 4;  // the table's size is 1 << (64 - shift_)
};

// The pairs of a list in buckets by a hash of their alias, or of their host: the pairs of one
// text lie in the bucket its hash names, among the few of other texts that share it. Two passes
// over the pairs and no comparison, where a table of every distinct text would wait on memory
// for each pair.
class Buckets {
public:
    // Arrays of a few megabytes, written at random: on large pages, they take a few faults.
    template <typename T>
    using Array = std::vector<T, LargePageAllocator<T>>;

    static constexpr std::uint32_t nobucket = 0xffffffff;

    // The bucket of pair i is bucketof[i], nobucket for none; bits is the buckets' number's log.
    Buckets(int bits, const Array<std::uint32_t>& bucketof)
        : bits_(bits), starts_((std::size_t{1} << bits) + 1, 0) {
        for (const std::uint32_t b : bucketof) {
            if (b != nobucket) {
                ++starts_[b];
            }
        }
        for (std::size_t b = 1; b < starts_.size(); ++b) {
            starts_[b] += starts_[b - 1];
        }
        pairs_.resize(starts_.back());
        // Each bucket filled from its end back, which leaves starts_[b] at its start.
        for (std::size_t i = bucketof.size(); i-- > 0;) {
            if (const std::uint32_t b = bucketof[i]; b != nobucket) {
                pairs_[--starts_[b]] = static_cast<std::int32_t>(i);
            }
        }
    }

    // The bucket of a key among 1 << bits of them.
    static std::uint32_t bucketof(const TextSlot& key, int bits) {
        return static_cast<std::uint32_t>(hashkey(key) >> (64 - bits));
    }

    // The pairs of the bucket a key's hash names, in slot order.
    std::span<const std::int32_t> of(const TextSlot& key) const {
        const std::uint32_t b = bucketof(key, bits_);
        return std::span<const std::int32_t>(pairs_.data() + starts_[b],
                                             starts_[b + 1] - starts_[b]);
    }

private:
    int bits_;
    Array<std::uint32_t> starts_;
    Array<std::int32_t> pairs_;
};

bool textbefore(const TextSlot& a, const TextSlot& b) {
    return comparetexts(a, b) < 0;
}

}  // namespace

LinkedPairs linked(const PairList& list, LinkedStart from, std::string_view start,
                   const LinkedLimits& limits) {
    const auto count = static_cast<std::size_t>(std::max(list.count, 0));
    const TextSlot* const aliasslots = list.aliases.slotdata();
    const TextSlot* const addressslots = list.addresses.slotdata();

    // About two pairs a bucket; a pair that lacks a text is in none.
    int bits = 4;
    while (bits < 31 && (std::size_t{1} << (bits + 1)) <= count) {
        ++bits;
    }
    Buckets::Array<std::uint32_t> aliasbucket(count, Buckets::nobucket);
    Buckets::Array<std::uint32_t> hostbucket(count, Buckets::nobucket);
    for (std::size_t i = 0; i < count; ++i) {
        const TextSlot& alias = aliasslots[i];
        const TextSlot& address = addressslots[i];
        if (!alias.text().empty() && !address.text().empty()) {
            aliasbucket[i] = Buckets::bucketof(keyof(alias), bits);
            hostbucket[i] = Buckets::bucketof(hostkeyof(address), bits);
        }
    }
    const Buckets byalias(bits, aliasbucket);
    const Buckets byhost(bits, hostbucket);
    aliasbucket = {};
    hostbucket = {};
    // The pairs of an alias, or of a host, in slot order.
    const auto pairsof = [&](const TextSlot& alias, auto each) {
        for (const std::int32_t p : byalias.of(alias)) {
            if (samekey(keyof(aliasslots[p]), alias)) {
                each(p);
            }
        }
    };
    const auto pairsat = [&](const TextSlot& host, auto each) {
        for (const std::int32_t p : byhost.of(host)) {
            if (samekey(hostkeyof(addressslots[p]), host)) {
                each(p);
            }
        }
    };

    // The aliases reached, numbered in the order reached, which is that of their hops.
    KeyNumbers reached;
    std::vector<std::int32_t> hopof;
    const auto reach = [&](const TextSlot& alias, std::int32_t hop) {
        if (reached.add(alias).second) {
            hopof.push_back(hop);
        }
    };
    KeyNumbers hostsdone;
    if (from == LinkedStart::alias) {
        const TextSlot alias = keyof(start);
        pairsof(alias, [&](std::int32_t) { reach(alias, 0); });
    } else {
        const TextSlot host = keyof(hostof(start));
        hostsdone.add(host);
        pairsat(host, [&](std::int32_t p) { reach(keyof(aliasslots[p]), 0); });
    }

    // The distinct aliases of a host are counted only up to the one past the limit, so a host
    // of many aliases costs no more than its pairs.
    KeyNumbers users;
    const auto overlimit = [&](const TextSlot& host) {
        if (!limits.sharedlimit) {
            return false;
        }
        users.clear();
        bool over = false;
        pairsat(host, [&](std::int32_t p) {
            over = over ||
                   (users.add(keyof(aliasslots[p])).second && users.size() > *limits.sharedlimit);
        });
        return over;
    };
    for (std::int32_t next = 0; next < reached.size(); ++next) {
        const TextSlot alias = reached.key(next);
        const std::int32_t hop = hopof[static_cast<std::size_t>(next)];
        if (limits.hops && hop >= *limits.hops) {
            break;
        }
        pairsof(alias, [&](std::int32_t p) {
            const TextSlot host = hostkeyof(addressslots[p]);
            if (hostsdone.add(host).second && !overlimit(host)) {
                pairsat(host, [&](std::int32_t q) { reach(keyof(aliasslots[q]), hop + 1); });
            }
        });
    }

    // Only the pairs found are put in order: the aliases of each hop, then each alias's pairs.
    LinkedPairs found;
    found.pairs.aliases.sharetexts(list.aliases);
    found.pairs.addresses.sharetexts(list.addresses);
    std::vector<std::int32_t> order(static_cast<std::size_t>(reached.size()));
    for (std::size_t n = 0; n < order.size(); ++n) {
        order[n] = static_cast<std::int32_t>(n);
    }
    std::vector<std::int32_t> own;
    for (auto first = order.begin(); first != order.end();) {
        const std::int32_t hop = hopof[static_cast<std::size_t>(*first)];
        const auto last = std::find_if(first, order.end(), [&](std::int32_t n) {
            return hopof[static_cast<std::size_t>(n)] != hop;
        });
        std::sort(first, last, [&](std::int32_t a, std::int32_t b) {
            return textbefore(reached.key(a), reached.key(b));
        });
        for (auto n = first; n != last; ++n) {
            own.clear();
            pairsof(reached.key(*n), [&](std::int32_t p) { own.push_back(p); });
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
