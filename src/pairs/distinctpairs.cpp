#include "pairs/distinctpairs.hpp"

#include "pairs/pairkey.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace logutil {

namespace {

constexpr std::uint64_t multiplier = 0x9e3779b97f4a7c15ULL;
constexpr unsigned char emptyslot = 0;
constexpr unsigned char longpair = 255;
constexpr std::size_t room = 30;  // bytes for the two texts in a slot
constexpr std::size_t initialslots = 64;
// A busy server's log (as the benchmark makes it) holds a distinct pair in about every 3.7 KiB;
// a table under 70 in a hundred full wants a slot in every 2.6 KiB: a slot in every 2 KiB, up to
// 32 MiB of them (a log of 2 GiB), leaves room for some more without a growth.
constexpr std::uint64_t logbytesaslot = 2048;
constexpr std::size_t mostexpectedslots = std::size_t{1} << 20;

std::uint64_t read8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint64_t read4(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint64_t step(std::uint64_t h, std::uint64_t a, std::uint64_t b) {
    h = (h ^ a) * multiplier;
    h = ((h << 31) | (h >> 33)) ^ b;
    return h * 0xc2b2ae3d27d4eb4fULL;
}

// Reads a text in a few loads whatever its length (overlapping ones for the tail), so that
// hashing a short alias costs a few multiplications. Only equal texts must hash equal.
std::uint64_t mix(std::uint64_t h, std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n > 16) {
        for (std::size_t at = 0; n - at > 16; at += 16) {
            h = step(h, read8(p + at), read8(p + at + 8));
        }
        a = read8(p + n - 16);
        b = read8(p + n - 8);
    } else if (n >= 8) {
        a = read8(p);
        b = read8(p + n - 8);
    } else if (n >= 4) {
        a = read4(p);
        b = read4(p + n - 4);
    } else if (n > 0) {
        a = std::uint64_t{static_cast<unsigned char>(p[0])} << 16 |
            std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
            static_cast<unsigned char>(p[n - 1]);
    }
    return step(h ^ n, a, b);
}

std::uint64_t hashof(std::string_view alias, std::string_view address) {
    std::uint64_t h = mix(mix(multiplier, alias), address);
    h ^= h >> 29;
    h *= multiplier;
    return h ^ (h >> 32);
}

// Two slots hold the same bytes; compared a word at a time, without a call.
bool samebytes(const unsigned char* a, const unsigned char* b) {
    std::uint64_t x[4];
    std::uint64_t y[4];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
}

}  // namespace

DistinctPairs::DistinctPairs() : slots_(initialslots, Slot{}) {}

bool DistinctPairs::fits(std::string_view alias, std::string_view address) {
    return alias.size() + address.size() <= room;
}

void DistinctPairs::fillshortslot(Slot& slot, std::string_view alias, std::string_view address) {
    slot = Slot{};
    slot.bytes[0] = static_cast<unsigned char>(alias.size() + 1);
    slot.bytes[1] = static_cast<unsigned char>(address.size());
    // An empty view may have no data at all, which memcpy must not be given.
    if (!alias.empty()) {
        std::memcpy(slot.bytes.data() + 2, alias.data(), alias.size());
    }
    if (!address.empty()) {
        std::memcpy(slot.bytes.data() + 2 + alias.size(), address.data(), address.size());
    }
}

DistinctPairs::Slot DistinctPairs::longslot(std::uint64_t hash, std::size_t index) {
    Slot slot{};
    slot.bytes[0] = longpair;
    const std::uint64_t where = index;
    std::memcpy(slot.bytes.data() + 8, &hash, sizeof hash);
    std::memcpy(slot.bytes.data() + 16, &where, sizeof where);
    return slot;
}

const DistinctPairs::LongPair& DistinctPairs::longpairof(const Slot& slot) const {
    std::uint64_t where;
    std::memcpy(&where, slot.bytes.data() + 16, sizeof where);
    return longpairs_[where];
}

std::string_view DistinctPairs::aliasof(const Slot& slot) const {
    if (slot.bytes[0] != longpair) {
        return std::string_view(reinterpret_cast<const char*>(slot.bytes.data()) + 2,
                                slot.bytes[0] - 1u);
    }
    return longpairof(slot).alias;
}

std::string_view DistinctPairs::addressof(const Slot& slot) const {
    if (slot.bytes[0] != longpair) {
        return std::string_view(
            reinterpret_cast<const char*>(slot.bytes.data()) + 2 + (slot.bytes[0] - 1u),
            slot.bytes[1]);
    }
    return longpairof(slot).address;
}

std::uint64_t DistinctPairs::hashof(const Slot& slot) const {
    if (slot.bytes[0] != longpair) {
        return logutil::hashof(aliasof(slot), addressof(slot));
    }
    std::uint64_t hash;
    std::memcpy(&hash, slot.bytes.data() + 8, sizeof hash);
    return hash;
}

void DistinctPairs::add(std::string_view alias, std::string_view address) {
    const std::uint64_t hash = logutil::hashof(alias, address);
    if (!fits(alias, address)) {
        // Looked up at once: the texts are copied only if the pair is new, and a long pair is
        // never equal to a short one waiting.
        lookuplong(hash, alias, address);
        return;
    }
    if (waiting_ == lookahead) {
        lookup(pending_[first_]);
        first_ = (first_ + 1) % lookahead;
        --waiting_;
    }
    Pending& pair = pending_[(first_ + waiting_) % lookahead];
    pair.hash = hash;
    // Written in its place, and read only when it is looked up some pairs later: a slot made
    // apart and then copied is read back in wide loads from its narrow stores, which the
    // processor cannot forward, and every pair waited for that.
    fillshortslot(pair.slot, alias, address);
    // The slot, and the one after it, where a pair moved on by another one lies; two slots share
    // a cache line, so the second needs fetching only after an odd one.
    const std::size_t at = hash & (slots_.size() - 1);
    prefetch(&slots_[at]);
    if (at % 2 == 1) {
        prefetch(&slots_[(at + 1) & (slots_.size() - 1)]);
    }
    ++waiting_;
}

void DistinctPairs::lookup(const Pending& pair) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = pair.hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.bytes[0] == emptyslot) {
            slot = pair.slot;
            filled();
            return;
        }
        if (samebytes(slot.bytes.data(), pair.slot.bytes.data())) {
            return;
        }
    }
}

void DistinctPairs::lookuplong(std::uint64_t hash, std::string_view alias,
                               std::string_view address) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.bytes[0] == emptyslot) {
            longpairs_.push_back(LongPair{std::string(alias), std::string(address)});
            slot = longslot(hash, longpairs_.size() - 1);
            filled();
            return;
        }
        if (slot.bytes[0] == longpair && hashof(slot) == hash && aliasof(slot) == alias &&
            addressof(slot) == address) {
            return;
        }
    }
}

void DistinctPairs::filled() {
    if (++used_ * 10 > slots_.size() * 7) {
        grow();
    }
}

void DistinctPairs::finish() {
    for (; waiting_ > 0; --waiting_) {
        lookup(pending_[first_]);
        first_ = (first_ + 1) % lookahead;
    }
}

void DistinctPairs::expectlog(std::uint64_t bytes) {
    const std::uint64_t wanted = std::min<std::uint64_t>(bytes / logbytesaslot, mostexpectedslots);
    if (wanted > slots_.size()) {
        growto(std::bit_ceil(static_cast<std::size_t>(wanted)));
    }
}

void DistinctPairs::grow() {
    growto(slots_.size() * 2);
}

void DistinctPairs::growto(std::size_t size) {
    Table slots(size, Slot{});
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : slots_) {
        if (slot.bytes[0] == emptyslot) {
            continue;
        }
        std::size_t at = hashof(slot) & mask;
        while (slots[at].bytes[0] != emptyslot) {
            at = (at + 1) & mask;
        }
        slots[at] = slot;
    }
    slots_ = std::move(slots);
}

std::int32_t DistinctPairs::count() {
    finish();
    return static_cast<std::int32_t>(used_);
}

PairList DistinctPairs::takesorted() {
    finish();
    using Key = PairKey<Slot>;
    // The first eight bytes of the aliases settle nearly every comparison, here, without a call.
    const auto before = [this](const Key& a, const Key& b) {
        if (a.alias1 != b.alias1) {
            return a.alias1 < b.alias1;
        }
        return pairbefore(
            a, b, [this](const Slot& slot) { return aliasof(slot); },
            [this](const Slot& slot) { return addressof(slot); });
    };
    const auto keyof = [this](const Slot& slot, std::uint64_t alias1) {
        return Key::of(slot, aliasof(slot), addressof(slot), alias1);
    };
    // The pairs are dealt out by the first two bytes of the alias into piles that stand in text
    // order, and each pile is sorted alone and handed over at once: small sorts that stay in the
    // cache, where one sort of them all would wait on memory at every level. Only the piles'
    // slot numbers are kept for all pairs, and the keys are made for one pile at a time, in room
    // the size of the biggest: the first touch of fresh memory costs more than the sort of what
    // lies in it, and keys for every pair took some megabytes. A few pairs are one pile.
    const std::size_t pilebits = used_ >= 4096 ? 16 : 0;
    const auto pileof = [pilebits](std::uint64_t alias1) {
        return pilebits == 0 ? std::size_t{0} : static_cast<std::size_t>(alias1 >> (64 - pilebits));
    };
    std::vector<std::uint32_t> starts((std::size_t{1} << pilebits) + 1, 0);
    for (const Slot& slot : slots_) {
        if (slot.bytes[0] != emptyslot) {
            ++starts[pileof(prefixof(aliasof(slot))) + 1];
        }
    }
    std::size_t biggest = 0;
    for (std::size_t pile = 1; pile < starts.size(); ++pile) {
        biggest = std::max<std::size_t>(biggest, starts[pile]);
        starts[pile] += starts[pile - 1];
    }
    // Every number is written before it is read: no need to clear them first. The table holds
    // fewer than 2^32 slots, as it holds fewer than 2^31 pairs.
    const std::unique_ptr<std::uint32_t[]> dealt(new std::uint32_t[used_]);
    {
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        for (std::size_t at = 0; at < slots_.size(); ++at) {
            const Slot& slot = slots_[at];
            if (slot.bytes[0] != emptyslot) {
                dealt[next[pileof(prefixof(aliasof(slot)))]++] = static_cast<std::uint32_t>(at);
            }
        }
    }
    std::vector<Key> keys(biggest);
    PairList pairs;
    StringSequence& aliases = pairs.aliases;
    StringSequence& addresses = pairs.addresses;
    aliases.reserve(used_);
    addresses.reserve(used_);
    for (std::size_t pile = 0; pile + 1 < starts.size(); ++pile) {
        const std::size_t first = starts[pile];
        const std::size_t n = starts[pile + 1] - first;
        // The slots lie at random in the table: each is fetched some pairs ahead.
        for (std::size_t i = 0; i < n; ++i) {
            if (i + lookahead < n) {
                prefetch(&slots_[dealt[first + i + lookahead]]);
            }
            const Slot& slot = slots_[dealt[first + i]];
            keys[i] = keyof(slot, prefixof(aliasof(slot)));
        }
        if (n > 1) {
            std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n), before);
        }
        // A pile bigger than the cache is read back at random too.
        for (std::size_t i = 0; i < n; ++i) {
            if (i + lookahead < n) {
                prefetch(keys[i + lookahead].slot);
            }
            const Slot& slot = *keys[i].slot;
            if (slot.bytes[0] == longpair) {
                // Each long pair is handed over once, so its texts can move.
                std::uint64_t where;
                std::memcpy(&where, slot.bytes.data() + 16, sizeof where);
                aliases.pushslot(aliases.adopt(std::move(longpairs_[where].alias)));
                addresses.pushslot(addresses.adopt(std::move(longpairs_[where].address)));
                continue;
            }
            aliases.push_back(aliasof(slot));
            addresses.push_back(addressof(slot));
        }
    }
    pairs.count = slotcount(aliases);
    slots_ = Table(initialslots, Slot{});
    used_ = 0;
    longpairs_ = std::vector<LongPair>();
    return pairs;
}

}  // namespace logutil
