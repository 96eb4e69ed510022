#include "pairs/linked.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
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

    // The key's number, or -1 for a key not added.
    std::int32_t find(const TextSlot& key) const {
        const Entry& entry = table_[placeof(key)];
        return entry.generation == generation_ ? entry.number : -1;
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
// text lie in the bucket its hash names, among the few of other texts that share it. Filled by
// counting the pairs of each bucket and then placing them, with no comparison, where a table of
// every distinct text would wait on memory for each pair.
class Buckets {
public:
    explicit Buckets(int bits) : bits_(bits), starts_((std::size_t{1} << bits) + 1, 0) {}

    std::uint32_t bucketof(const TextSlot& key) const {
        return static_cast<std::uint32_t>(hashkey(key) >> (64 - bits_));
    }

    // First every pair is counted in its bucket; then, once room is made, each is placed, the
    // last pair first.
    void count(std::uint32_t bucket) { ++starts_[bucket]; }
    void makeroom() {
        for (std::size_t b = 1; b < starts_.size(); ++b) {
            starts_[b] += starts_[b - 1];
        }
        pairs_.resize(starts_.back());
    }
    // Each bucket fills from its end back, which leaves its start where it begins.
    void place(std::uint32_t bucket, std::size_t pair) {
        pairs_[--starts_[bucket]] = static_cast<std::int32_t>(pair);
    }

    // The pairs of the bucket a key's hash names, in slot order.
    std::span<const std::int32_t> of(const TextSlot& key) const {
        const std::uint32_t b = bucketof(key);
        return std::span<const std::int32_t>(pairs_.data() + starts_[b],
                                             starts_[b + 1] - starts_[b]);
    }

private:
    // Arrays of a few megabytes, written at random: on large pages, they take a few faults.
    template <typename T>
    using Array = std::vector<T, LargePageAllocator<T>>;

    int bits_;
    Array<std::uint32_t> starts_;
    Array<std::int32_t> pairs_;
};

// Rules out, in a few operations on its first eight bytes, nearly every address whose host is
// none of some hosts, since an address begins with its host: finding the host itself costs
// several times more.
class HostPrefixes {
public:
    explicit HostPrefixes(const std::vector<TextSlot>& hosts) : bits_(words, 0) {
        // The first n bytes of a word as they lie in memory, whatever the byte order.
        for (std::size_t n = 0; n <= 8; ++n) {
            const unsigned char ones[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
            std::memcpy(&masks_[n], ones, n);
        }
        for (const TextSlot& host : hosts) {
            const std::string_view text = host.text();
            if (text.empty()) {
                everything_ = true;
                continue;
            }
            const std::size_t length = std::min<std::size_t>(text.size(), 8);
            std::uint64_t prefix = 0;
            std::memcpy(&prefix, text.data(), length);
            lengths_ |= 1u << length;
            const std::size_t bit = bitof(prefix, length);
            bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    }

    // False only for an address whose host is none of them.
    bool maybe(const TextSlot& address) const {
        if (everything_ || !address.isinline()) {
            return true;
        }
        std::uint64_t first;
        std::memcpy(&first, address.rawbytes(), sizeof first);
        for (unsigned lengths = lengths_; lengths != 0; lengths &= lengths - 1) {
            const auto length = static_cast<std::size_t>(std::countr_zero(lengths));
            const std::uint64_t prefix = first & masks_[length];
            const std::size_t bit = bitof(prefix, length);
            if ((bits_[bit / 64] >> (bit % 64) & 1) != 0) {
                return true;
            }
        }
        return false;
    }

private:
    static constexpr std::size_t words = 512;  // 32768 bits, a few kilobytes

    // A host's first bytes as a word, and how many of them there are.
    static std::size_t bitof(std::uint64_t prefix, std::size_t length) {
        const std::uint64_t h = (prefix ^ (length * 0x9e3779b97f4a7c15ULL)) * 0xbf58476d1ce4e5b9ULL;
        return static_cast<std::size_t>(h >> (64 - 15));
    }

    std::vector<std::uint64_t> bits_;
    std::uint64_t masks_[9] = {};
    unsigned lengths_ = 0;  // bit n set when some host's first n bytes are kept
    bool everything_ = false;
};

// The pairs of a list in buckets by their alias and by their host, built once the search has
// looked at every pair a few times: about two pairs a bucket, and a pair that lacks a text is in
// none.
class PairIndex {
public:
    PairIndex(const TextSlot* aliases, const TextSlot* addresses, std::size_t count)
        : byalias_(bitsfor(count)), byhost_(bitsfor(count)) {
        struct Placed {
            std::uint32_t alias;
            std::uint32_t host;
        };
        constexpr std::uint32_t none = 0xffffffff;
        const std::unique_ptr<Placed[]> placed(new Placed[count]);
        for (std::size_t i = 0; i < count; ++i) {
            if (aliases[i].text().empty() || addresses[i].text().empty()) {
                placed[i] = Placed{none, none};
                continue;
            }
            placed[i] = Placed{byalias_.bucketof(keyof(aliases[i])),
                               byhost_.bucketof(hostkeyof(addresses[i]))};
            byalias_.count(placed[i].alias);
            byhost_.count(placed[i].host);
        }
        byalias_.makeroom();
        byhost_.makeroom();
        for (std::size_t i = count; i-- > 0;) {
            if (placed[i].alias != none) {
                byalias_.place(placed[i].alias, i);
                byhost_.place(placed[i].host, i);
            }
        }
    }

    // The pairs whose alias, or whose host, may be the key's, and the others of their bucket.
    std::span<const std::int32_t> byalias(const TextSlot& alias) const {
        return byalias_.of(alias);
    }
    std::span<const std::int32_t> byhost(const TextSlot& host) const { return byhost_.of(host); }

private:
    static int bitsfor(std::size_t count) {
        int bits = 4;
        while (bits < 31 && (std::size_t{1} << (bits + 1)) <= count) {
            ++bits;
        }
        return bits;
    }

    Buckets byalias_;
    Buckets byhost_;
};

// One search, hop by hop. A hop looks at every pair once for the hosts of its aliases and once
// for the aliases of those hosts: for the few hops most searches take, that costs less than
// building an index. Past those, the index is built, so that any number of hops costs time
// linear in the pairs.
class Linking {
public:
    Linking(const PairList& list, const LinkedLimits& limits)
        : aliases_(list.aliases.slotdata()),
          addresses_(list.addresses.slotdata()),
          count_(static_cast<std::size_t>(std::max(list.count, 0))),
          limits_(limits) {}

    void startalias(std::string_view alias) {
        // Nothing follows from an alias in no pair; its pairs are looked for with the others'.
        reach(keyof(alias), 0);
    }

    void startaddress(std::string_view address) {
        const TextSlot host = keyof(hostof(address));
        hostsdone_.add(host);
        aliasesat({host}, 0, false);
    }

    void run() {
        std::int32_t first = 0;
        for (std::int32_t hop = 0; first < reached_.size(); ++hop) {
            const std::int32_t last = reached_.size();
            if (limits_.hops && hop >= *limits_.hops) {
                // The last hop's aliases lead nowhere, but their pairs are found all the same.
                lookat(first, last, false);
                break;
            }
            aliasesat(lookat(first, last, true), hop + 1, true);
            first = last;
        }
    }

    // Only the pairs found are put in order: by hop, alias and address, each distinct pair once.
    LinkedPairs pairs(const PairList& list) {
        std::vector<Found>& found = found_;
        const auto order = [&](const Found& a, const Found& b) {
            const std::int32_t ha = hopof_[static_cast<std::size_t>(a.alias)];
            const std::int32_t hb = hopof_[static_cast<std::size_t>(b.alias)];
            if (ha != hb) {
                return ha < hb;
            }
            if (a.alias != b.alias) {
                return comparetexts(reached_.key(a.alias), reached_.key(b.alias)) < 0;
            }
            return comparetexts(addresses_[a.pair], addresses_[b.pair]) < 0;
        };
        std::sort(found.begin(), found.end(), order);
        LinkedPairs linked;
        linked.pairs.aliases.sharetexts(list.aliases);
        linked.pairs.addresses.sharetexts(list.addresses);
        for (std::size_t k = 0; k < found.size(); ++k) {
            const Found& f = found[k];
            if (k > 0 && f.alias == found[k - 1].alias &&
                comparetexts(addresses_[f.pair], addresses_[found[k - 1].pair]) == 0) {
                continue;
            }
            linked.pairs.aliases.pushslot(aliases_[f.pair]);
            linked.pairs.addresses.pushslot(addresses_[f.pair]);
            linked.hops.push_back(hopof_[static_cast<std::size_t>(f.alias)]);
        }
        linked.pairs.count = slotcount(linked.pairs.aliases);
        return linked;
    }

private:
    // Looks at every pair this many times before it builds the index.
    static constexpr int passesbeforeindex = 4;

    void reach(const TextSlot& alias, std::int32_t hop) {
        if (reached_.add(alias).second) {
            hopof_.push_back(hop);
        }
    }

    // A pair of an alias reached: the alias's number, and the pair's slot.
    struct Found {
        std::int32_t alias;
        std::int32_t pair;
    };

    const PairIndex* index() {
        if (!index_ && passes_ >= passesbeforeindex) {
            index_.emplace(aliases_, addresses_, count_);
        }
        ++passes_;
        return index_ ? &*index_ : nullptr;
    }

    bool complete(std::size_t i) const {
        return !aliases_[i].text().empty() && !addresses_[i].text().empty();
    }

    // The pairs of the aliases numbered first to last - 1 are found, and when leading on, the hosts
    // of those pairs that were not looked at before are given.
    std::vector<TextSlot> lookat(std::int32_t first, std::int32_t last, bool leading) {
        std::vector<TextSlot> hosts;
        const auto take = [&](std::int32_t n, std::size_t i) {
            if (n < first || !complete(i)) {
                return;
            }
            found_.push_back(Found{n, static_cast<std::int32_t>(i)});
            if (leading) {
                if (const TextSlot host = hostkeyof(addresses_[i]); hostsdone_.add(host).second) {
                    hosts.push_back(host);
                }
            }
        };
        if (const PairIndex* index = this->index()) {
            for (std::int32_t n = first; n < last; ++n) {
                const TextSlot alias = reached_.key(n);
                for (const std::int32_t p : index->byalias(alias)) {
                    if (samekey(keyof(aliases_[p]), alias)) {
                        take(n, static_cast<std::size_t>(p));
                    }
                }
            }
        } else {
            for (std::size_t i = 0; i < count_; ++i) {
                take(reached_.find(keyof(aliases_[i])), i);
            }
        }
        return hosts;
    }

    // Every alias of the hosts not reached before is at hop; a host of more distinct aliases than
    // the shared limit is passed over when limited. The distinct aliases of a host are counted
    // only up to the one past the limit, so a host of many aliases costs no more than its pairs.
    void aliasesat(const std::vector<TextSlot>& hosts, std::int32_t hop, bool limited) {
        if (hosts.empty()) {
            return;
        }
        // The aliases of each host, as the pairs give them.
        std::vector<std::vector<TextSlot>> users(hosts.size());
        if (const PairIndex* index = this->index()) {
            for (std::size_t h = 0; h < hosts.size(); ++h) {
                for (const std::int32_t p : index->byhost(hosts[h])) {
                    if (complete(static_cast<std::size_t>(p)) &&
                        samekey(hostkeyof(addresses_[p]), hosts[h])) {
                        users[h].push_back(keyof(aliases_[p]));
                    }
                }
            }
        } else {
            KeyNumbers wanted;
            for (const TextSlot& host : hosts) {
                wanted.add(host);
            }
            const HostPrefixes prefixes(hosts);
            for (std::size_t i = 0; i < count_; ++i) {
                if (!prefixes.maybe(addresses_[i])) {
                    continue;
                }
                if (const std::int32_t h = wanted.find(hostkeyof(addresses_[i]));
                    h >= 0 && complete(i)) {
                    users[static_cast<std::size_t>(h)].push_back(keyof(aliases_[i]));
                }
            }
        }
        KeyNumbers distinct;
        for (const std::vector<TextSlot>& of : users) {
            if (limited && limits_.sharedlimit) {
                distinct.clear();
                bool over = false;
                for (std::size_t k = 0; k < of.size() && !over; ++k) {
                    over = distinct.add(of[k]).second && distinct.size() > *limits_.sharedlimit;
                }
                if (over) {
                    continue;
                }
            }
            for (const TextSlot& alias : of) {
                reach(alias, hop);
            }
        }
    }

    const TextSlot* aliases_;
    const TextSlot* addresses_;
    std::size_t count_;
    LinkedLimits limits_;
    // The aliases reached, numbered in the order reached, which is that of their hops.
    KeyNumbers reached_;
    std::vector<std::int32_t> hopof_;
    KeyNumbers hostsdone_;
    int passes_ = 0;
    std::optional<PairIndex> index_;
    std::vector<Found> found_;
};

}  // namespace

LinkedPairs linked(const PairList& list, LinkedStart from, std::string_view start,
                   const LinkedLimits& limits) {
    Linking linking(list, limits);
    if (from == LinkedStart::alias) {
        linking.startalias(start);
    } else {
        linking.startaddress(start);
    }
    linking.run();
    return linking.pairs(list);
}

}  // namespace logutil
