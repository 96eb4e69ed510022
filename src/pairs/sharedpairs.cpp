#include "pairs/sharedpairs.hpp"

#include <algorithm>
#include <utility>
#include <bit>
#include <cstring>
#include <functional>
#include <thread>

#include "pairs/pairkey.hpp"
#include "runtime/parallel.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace logutil {

namespace {

constexpr unsigned char busyslot = 254;
constexpr unsigned char longslot = 255;
constexpr std::size_t room = 30;  // bytes for the two texts in a slot
constexpr std::size_t initialslots = 4096;
// How far ahead of its reading a slot is fetched, handing the pairs over.
constexpr std::size_t fetchahead = 16;
// The fewest pairs whose sort is shared by threads.
constexpr std::size_t sortonthreads = std::size_t{1} << 16;
// Slots of the old table a thread places at a time as the table grows.
constexpr std::size_t growpiece = 4096;

// The first word of a slot being written, and of every long pair's slot, as its first byte
// alone tells them.
constexpr std::uint64_t wordwithfirstbyte(unsigned char first) {
    return std::endian::native == std::endian::little ? std::uint64_t{first}
                                                      : std::uint64_t{first} << 56;
}
constexpr std::uint64_t busyword = wordwithfirstbyte(busyslot);
constexpr std::uint64_t longword = wordwithfirstbyte(longslot);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

std::atomic_ref<std::uint64_t> firstword(const void* slot) {
    return std::atomic_ref<std::uint64_t>(*static_cast<std::uint64_t*>(const_cast<void*>(slot)));
}

// The first word of a slot once whoever writes it has written it all.
std::uint64_t written(std::atomic_ref<std::uint64_t> word, std::uint64_t seen) {
    while (seen == busyword) {
        pause();
        seen = word.load(std::memory_order_acquire);
    }
    return seen;
}

// Waits for a few steps of another thread: on the processor for a moment, then letting others
// run, since that thread may be waiting for one.
template <typename Done>
void waituntil(const Done& done) {
    for (int spins = 0; !done(); ++spins) {
        if (spins < 64) {
            pause();
        } else {
            std::this_thread::yield();
        }
    }
}

std::uint64_t mixword(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
    return h ^ (h >> 32);
}

std::uint64_t finalmix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xc2b2ae3d27d4eb4fULL;
    return h ^ (h >> 29);
}

}  // namespace

SharedPairs::Table::Table(std::size_t size)
    : slots_(static_cast<Slot*>(allocatelarge(size * sizeof(Slot), alignof(Slot)))), size_(size) {}

SharedPairs::Table::~Table() {
    if (slots_ != nullptr) {
        freelarge(slots_, size_ * sizeof(Slot), alignof(Slot));
    }
}

SharedPairs::Table::Table(Table&& other) noexcept
    : slots_(std::exchange(other.slots_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedPairs::Table& SharedPairs::Table::operator=(Table&& other) noexcept {
    if (this != &other) {
        Table gone(std::move(*this));
        slots_ = std::exchange(other.slots_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SharedPairs::resettable() {
    Table table(initialslots);
    std::memset(static_cast<void*>(table.data()), 0, initialslots * sizeof(Slot));
    table_ = std::move(table);
}

SharedPairs::SharedPairs(std::size_t readers)
    : holds_(new Hold[std::max<std::size_t>(readers, 1)]),
      readers_(std::max<std::size_t>(readers, 1)),
      longpairs_(readers_) {
    resettable();
}

SharedPairs::~SharedPairs() = default;

std::string_view SharedPairs::aliasof(const Slot& slot) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(slot.words);
    if (bytes[0] != longslot) {
        return std::string_view(reinterpret_cast<const char*>(bytes) + 2, bytes[0] - 1u);
    }
    return reinterpret_cast<const LongPair*>(slot.words[2])->alias;
}

std::string_view SharedPairs::addressof(const Slot& slot) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(slot.words);
    if (bytes[0] != longslot) {
        return std::string_view(reinterpret_cast<const char*>(bytes) + 2 + (bytes[0] - 1u),
                                bytes[1]);
    }
    return reinterpret_cast<const LongPair*>(slot.words[2])->address;
}

// A short pair's slot is the same four words whatever thread writes it, so its hash is theirs.
std::uint64_t SharedPairs::hashof(const Slot& slot) {
    if (slot.words[0] == longword) {
        return slot.words[1];
    }
    return finalmix(mixword(
        mixword(mixword(mixword(0x243f6a8885a308d3ULL, slot.words[0]), slot.words[1]),
                slot.words[2]),
        slot.words[3]));
}

void SharedPairs::grow(std::size_t seen) {
    // One thread grows the table; one that finds it growing already helps once it has left it.
    std::unique_lock<std::mutex> guard(growguard_, std::try_to_lock);
    if (!guard.owns_lock() || table_.size() != seen) {
        return;
    }
    growtable();
    const bool big = table_.size() >= 2 * sortonthreads;
    guard.unlock();
    // Where fewer Readers read than there may be (a stream, read by one while the thread ahead of
    // it unpacks), the threads that the sort at the end wakes are started now that the table is
    // big enough for the sort to want them, rather than once the stream has ended.
    if (big && static_cast<std::size_t>(reading_.load()) < readers_) {
        startthreads(static_cast<unsigned>(readers_));
    }
}

void SharedPairs::growtable() {
    state_.store(growing);
    struct Done {
        std::atomic<int>& state;
        ~Done() {
            state.store(steady);
            state.notify_all();
        }
    } done{state_};
    for (std::size_t r = 0; r < readers_; ++r) {
        waituntil([&] { return !holds_[r].inside.load(); });
    }
    // Every Reader is out of the table now: those that wait take pieces of the growth.
    growth_.to = Table(table_.size() * 2);
    growth_.pieces = std::max<std::size_t>(table_.size() / growpiece, 1);
    growth_.nextclear.store(0);
    growth_.cleared.store(0);
    growth_.nextplace.store(0);
    growth_.placed.store(0);
    state_.store(helpwanted);
    state_.notify_all();
    // Where fewer Readers than there may be are reading (a compressed log, read by one), threads
    // of their own take their place: the one reading would otherwise clear the new table alone,
    // long enough for the thread that unpacks ahead of it to stop, its buffers full.
    const std::size_t reading = static_cast<std::size_t>(reading_.load());
    const std::size_t hands = std::min(growth_.pieces, readers_ > reading ? readers_ - reading + 1 : 1);
    runparallel(hands, static_cast<unsigned>(hands), [this](std::size_t) { helpgrow(); });
    waituntil([&] { return growth_.placed.load() == growth_.pieces; });
    // No thread starts on the growth now; those still in it are leaving it.
    state_.store(growing);
    waituntil([&] { return helpers_.load() == 0; });
    table_ = std::move(growth_.to);
}

void SharedPairs::helpgrow() {
    helpers_.fetch_add(1);
    struct Leave {
        std::atomic<int>& helpers;
        ~Leave() { helpers.fetch_sub(1); }
    } leave{helpers_};
    if (state_.load() != helpwanted) {
        return;
    }
    Growth& growth = growth_;
    const std::size_t pieces = growth.pieces;
    Slot* const to = growth.to.data();
    const std::size_t tosize = growth.to.size();
    for (std::size_t piece; (piece = growth.nextclear.fetch_add(1)) < pieces;) {
        const std::size_t from = tosize * piece / pieces;
        std::memset(static_cast<void*>(to + from), 0, (tosize * (piece + 1) / pieces - from) * sizeof(Slot));
        growth.cleared.fetch_add(1);
    }
    waituntil([&] { return growth.cleared.load() == pieces; });
    const std::size_t mask = tosize - 1;
    const Slot* const old = table_.data();
    const std::size_t oldsize = table_.size();
    // Threads place pairs at once, each taking its slot by its first word; the pairs are all
    // different, so none needs to look at another's beyond that word. Each one's slot is fetched
    // some pairs before it is placed, so that the fetches overlap.
    const auto place = [&](const std::pair<const Slot*, std::size_t>& pair) {
        for (std::size_t at = pair.second;; at = (at + 1) & mask) {
            std::uint64_t expected = 0;
            if (firstword(&to[at]).compare_exchange_strong(expected, pair.first->words[0],
                                                           std::memory_order_relaxed)) {
                to[at].words[1] = pair.first->words[1];
                to[at].words[2] = pair.first->words[2];
                to[at].words[3] = pair.first->words[3];
                return;
            }
        }
    };
    for (std::size_t piece; (piece = growth.nextplace.fetch_add(1)) < pieces;) {
        std::array<std::pair<const Slot*, std::size_t>, fetchahead> ahead;
        std::size_t waiting = 0;
        for (std::size_t i = oldsize * piece / pieces; i < oldsize * (piece + 1) / pieces; ++i) {
            const Slot& slot = old[i];
            if (slot.words[0] == 0) {
                continue;
            }
            const std::size_t home = hashof(slot) & mask;
            prefetch(&to[home]);
            auto& next = ahead[waiting % fetchahead];
            if (waiting >= fetchahead) {
                place(next);
            }
            next = {&slot, home};
            ++waiting;
        }
        for (std::size_t k = waiting > fetchahead ? waiting - fetchahead : 0; k < waiting; ++k) {
            place(ahead[k % fetchahead]);
        }
        growth.placed.fetch_add(1);
    }
}

SharedPairs::Reader::Reader(SharedPairs& set, std::size_t index)
    : set_(set), index_(index), longpairs_(set.longpairs_[index]) {
    set_.reading_.fetch_add(1);
    enter();
    exit();
}

SharedPairs::Reader::~Reader() {
    set_.reading_.fetch_sub(1);
}

void SharedPairs::Reader::enter() {
    std::atomic<bool>& inside = set_.holds_[index_].inside;
    for (;;) {
        inside.store(true);
        int state = set_.state_.load();
        if (state == steady) {
            break;
        }
        inside.store(false);
        // While the table grows, a share of the growth, else asleep, so that the threads that
        // grow it have the processors.
        for (; state != steady; state = set_.state_.load()) {
            if (state == helpwanted) {
                set_.helpgrow();
                state = set_.state_.load();
                if (state == steady) {
                    break;
                }
            }
            set_.state_.wait(state);
        }
    }
    slots_ = set_.table_.data();
    mask_ = set_.table_.size() - 1;
}

void SharedPairs::Reader::exit() {
    set_.holds_[index_].inside.store(false, std::memory_order_release);
}

// Leaves the table however the look ends, an exception among the ways.
struct SharedPairs::Reader::Inside {
    Reader& reader;
    explicit Inside(Reader& r) : reader(r) { reader.enter(); }
    ~Inside() { reader.exit(); }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
};

void SharedPairs::Reader::add(std::string_view alias, std::string_view address) {
    if (alias.size() + address.size() > room) {
        // Looked up at once, while the line's texts stand: they are copied only if the pair is
        // new, and a long pair is never equal to a short one waiting.
        const std::hash<std::string_view> texthash;
        const std::uint64_t hash = finalmix(mixword(texthash(alias), texthash(address)));
        for (;;) {
            std::size_t seen;
            {
                const Inside inside(*this);
                seen = mask_ + 1;
                if (lookuplong(hash, alias, address)) {
                    return;
                }
            }
            set_.grow(seen);
        }
    }
    if (waiting_ == ring) {
        lookupbatch(batch);
    }
    Pending& pair = pending_[(first_ + waiting_) % ring];
    pair.slot = Slot{};
    auto* bytes = reinterpret_cast<unsigned char*>(pair.slot.words);
    bytes[0] = static_cast<unsigned char>(alias.size() + 1);
    bytes[1] = static_cast<unsigned char>(address.size());
    // An empty view may have no data at all, which memcpy must not be given.
    if (!alias.empty()) {
        std::memcpy(bytes + 2, alias.data(), alias.size());
    }
    if (!address.empty()) {
        std::memcpy(bytes + 2 + alias.size(), address.data(), address.size());
    }
    pair.hash = hashof(pair.slot);
    // The table last seen may have grown since; the fetch is a hint either way.
    prefetch(slots_ + (pair.hash & mask_));
    ++waiting_;
}

void SharedPairs::Reader::finish() {
    while (waiting_ > 0) {
        lookupbatch(std::min(waiting_, batch));
    }
}

void SharedPairs::Reader::lookupbatch(std::size_t count) {
    while (count > 0) {
        std::size_t seen;
        {
            const Inside inside(*this);
            seen = mask_ + 1;
            for (; count > 0; --count) {
                if (!lookup(pending_[first_])) {
                    break;
                }
                first_ = (first_ + 1) % ring;
                --waiting_;
            }
        }
        if (count > 0) {
            set_.grow(seen);
        }
    }
}


bool SharedPairs::Reader::takeone() {
    // Counted before the slot is taken, so that however many threads take one at once the table
    // is never more than 70 in a hundred in use.
    if ((set_.used_.fetch_add(1, std::memory_order_relaxed) + 1) * 10 > (mask_ + 1) * 7) {
        set_.used_.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

bool SharedPairs::Reader::lookup(const Pending& pair) {
    Slot* slots = set_.table_.data();
    for (std::size_t at = pair.hash & mask_;; at = (at + 1) & mask_) {
        Slot& slot = slots[at];
        const auto word = firstword(&slot);
        std::uint64_t seen = word.load(std::memory_order_acquire);
        if (seen == 0) {
            if (!takeone()) {
                return false;
            }
            std::uint64_t expected = 0;
            if (word.compare_exchange_strong(expected, busyword, std::memory_order_acquire)) {
                slot.words[1] = pair.slot.words[1];
                slot.words[2] = pair.slot.words[2];
                slot.words[3] = pair.slot.words[3];
                word.store(pair.slot.words[0], std::memory_order_release);
                return true;
            }
            // Another thread took the slot first: what it holds is looked at as any other.
            set_.used_.fetch_sub(1, std::memory_order_relaxed);
            seen = expected;
        }
        seen = written(word, seen);
        if (seen == pair.slot.words[0] && slot.words[1] == pair.slot.words[1] &&
            slot.words[2] == pair.slot.words[2] && slot.words[3] == pair.slot.words[3]) {
            return true;
        }
    }
}

bool SharedPairs::Reader::lookuplong(std::uint64_t hash, std::string_view alias,
                                     std::string_view address) {
    Slot* slots = set_.table_.data();
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
        Slot& slot = slots[at];
        const auto word = firstword(&slot);
        std::uint64_t seen = word.load(std::memory_order_acquire);
        if (seen == 0) {
            if (!takeone()) {
                return false;
            }
            // Copied before the slot is taken, so that a thread that finds the slot taken never
            // waits on an allocation (nor on one that fails).
            try {
                longpairs_.push_back(LongPair{std::string(alias), std::string(address)});
            } catch (...) {
                set_.used_.fetch_sub(1, std::memory_order_relaxed);
                throw;
            }
            std::uint64_t expected = 0;
            if (word.compare_exchange_strong(expected, busyword, std::memory_order_acquire)) {
                slot.words[1] = hash;
                slot.words[2] = reinterpret_cast<std::uintptr_t>(&longpairs_.back());
                slot.words[3] = 0;
                word.store(longword, std::memory_order_release);
                return true;
            }
            longpairs_.pop_back();
            set_.used_.fetch_sub(1, std::memory_order_relaxed);
            seen = expected;
        }
        seen = written(word, seen);
        if (seen == longword && slot.words[1] == hash) {
            const auto* found = reinterpret_cast<const LongPair*>(slot.words[2]);
            if (found->alias == alias && found->address == address) {
                return true;
            }
        }
    }
}

PairList SharedPairs::takesorted(unsigned jobs) {
    const std::size_t used = used_.load();
    if (used == 0) {
        return PairList();
    }
    using Key = PairKey<Slot>;
    const auto before = [](const Key& a, const Key& b) {
        return pairbefore(a, b, aliasof, addressof);
    };
    // The keys are dealt out by the first two bytes of the alias into piles that stand in text
    // order, each part of the table counting and dealing its own on a thread; then runs of piles
    // are sorted and handed over on the threads, each into a list of its own, and the lists,
    // which follow one another in text order, are joined.
    // By the first twelve bits: piles of some tens of pairs at most, each sorted in the cache,
    // and counts of every pile for each part of the table that are little to clear and add up.
    const std::size_t pilebits = used >= 4096 ? 12 : 0;
    const std::size_t piles = std::size_t{1} << pilebits;
    const auto pileof = [pilebits](std::uint64_t alias1) {
        return pilebits == 0 ? std::size_t{0} : static_cast<std::size_t>(alias1 >> (64 - pilebits));
    };
    const std::size_t threads = std::max(jobs, 1u);
    const std::size_t parts = used >= sortonthreads ? std::min<std::size_t>(threads, 64) : 1;
    const std::size_t size = table_.size();
    std::vector<std::uint32_t> next(parts * piles, 0);
    runparallel(parts, jobs, [&](std::size_t part) {
        std::uint32_t* counts = next.data() + part * piles;
        for (std::size_t i = size * part / parts; i < size * (part + 1) / parts; ++i) {
            if (table_[i].words[0] != 0) {
                ++counts[pileof(prefixof(aliasof(table_[i])))];
            }
        }
    });
    // Where each pile starts, and where each part deals its keys of it.
    const std::vector<std::uint32_t> starts = dealstarts(next, parts, piles);
    // Every key is written before it is read: no need to clear them first.
    const std::unique_ptr<Key[]> order(new Key[used]);
    runparallel(parts, jobs, [&](std::size_t part) {
        std::uint32_t* at = next.data() + part * piles;
        for (std::size_t i = size * part / parts; i < size * (part + 1) / parts; ++i) {
            const Slot& slot = table_[i];
            if (slot.words[0] != 0) {
                const std::string_view alias = aliasof(slot);
                const std::uint64_t alias1 = prefixof(alias);
                order[at[pileof(alias1)]++] = Key::of(slot, alias, addressof(slot), alias1);
            }
        }
    });
    // Runs of whole piles, a few a thread, cut where the keys before reach each share.
    const std::size_t runs = threads == 1 ? 1 : std::min(piles, threads * 4);
    std::vector<std::size_t> runstarts(runs + 1, piles);
    runstarts[0] = 0;
    for (std::size_t run = 1, pile = 0; run < runs; ++run) {
        while (pile < piles && starts[pile] < used * run / runs) {
            ++pile;
        }
        runstarts[run] = pile;
    }
    // Each run writes its pairs' slots into place, its long texts kept in texts of its own that
    // the whole then shares.
    PairList pairs;
    TextSlot* aliases = pairs.aliases.appendroom(used);
    TextSlot* addresses = pairs.addresses.appendroom(used);
    std::vector<StringSequence> aliastexts(runs);
    std::vector<StringSequence> addresstexts(runs);
    runparallel(runs, jobs, [&](std::size_t run) {
        const std::size_t from = starts[runstarts[run]];
        const std::size_t to = starts[runstarts[run + 1]];
        for (std::size_t pile = runstarts[run]; pile < runstarts[run + 1]; ++pile) {
            if (starts[pile + 1] - starts[pile] > 1) {
                std::sort(order.get() + starts[pile], order.get() + starts[pile + 1], before);
            }
        }
        StringSequence& aliasstore = aliastexts[run];
        StringSequence& addressstore = addresstexts[run];
        // The slots are read in text order, that is at random: each is fetched some pairs ahead.
        for (std::size_t i = from; i < to; ++i) {
            if (i + fetchahead < to) {
                prefetch(order[i + fetchahead].slot);
            }
            const Slot& slot = *order[i].slot;
            if (slot.words[0] == longword) {
                // Each long pair is handed over once, so its texts can move.
                auto* pair = reinterpret_cast<LongPair*>(slot.words[2]);
                aliases[i] = aliasstore.adopt(std::move(pair->alias));
                addresses[i] = addressstore.adopt(std::move(pair->address));
            } else {
                aliases[i] = aliasstore.slotfor(aliasof(slot));
                addresses[i] = addressstore.slotfor(addressof(slot));
            }
        }
    });
    for (std::size_t run = 0; run < runs; ++run) {
        pairs.aliases.sharetexts(aliastexts[run]);
        pairs.addresses.sharetexts(addresstexts[run]);
    }
    pairs.aliases.appended(used);
    pairs.addresses.appended(used);
    pairs.count = slotcount(pairs.aliases);
    resettable();
    used_.store(0);
    for (std::deque<LongPair>& pairs : longpairs_) {
        pairs = std::deque<LongPair>();
    }
    return pairs;
}

}  // namespace logutil
