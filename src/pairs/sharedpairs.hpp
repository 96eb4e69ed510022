#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pairs/pairlist.hpp"
#include "runtime/largepages.hpp"

namespace logutil {

// Alias and address pairs, each kept once, added by several threads at once into one table and
// handed over in text order: the ranges of a big log repeat the same pairs, so one table of them
// is built once and sorted once, where a set a thread would each hold nearly all of them, to be
// sorted and merged. Each thread adds through a Reader of its own. Nearly every pair added is
// there already, and a look that finds it only reads memory that the threads share.
class SharedPairs {
public:
    // At most readers Readers, each with its own index below readers.
    explicit SharedPairs(std::size_t readers);
    ~SharedPairs();
    SharedPairs(const SharedPairs&) = delete;
    SharedPairs& operator=(const SharedPairs&) = delete;

    class Reader;

    // The number of distinct pairs added; only once every Reader has finished.
    std::int32_t count() const { return static_cast<std::int32_t>(used_.load()); }

    // Hands over the distinct pairs ordered by alias and then by address, character codes
    // compared as unsigned, as sorting the pairs by alias and removing duplicates orders them,
    // sorted and handed over on jobs threads. Only once every Reader has finished; leaves
    // nothing behind.
    PairList takesorted(unsigned jobs);

private:
    // Four words. The first byte is 0 for an empty slot, busy while a thread writes one it has
    // taken, 255 for a pair too long to hold here, and otherwise the alias's length plus 1; the
    // second is the address's length; the alias and then the address follow, the rest is zero.
    // A long pair's slot holds its hash and where it lies. The first word is read and taken
    // atomically; the rest is written only before the first word tells the slot's content.
    struct alignas(32) Slot {
        std::uint64_t words[4];
    };
    struct LongPair {
        std::string alias;
        std::string address;
    };
    // Whether a Reader is looking at the table: the table grows only while none is.
    struct alignas(64) Hold {
        std::atomic<bool> inside{false};
    };
    // Slots on large pages where the system offers them; not cleared when made.
    class Table {
    public:
        Table() = default;
        explicit Table(std::size_t size);
        ~Table();
        Table(Table&& other) noexcept;
        Table& operator=(Table&& other) noexcept;
        Slot* data() const { return slots_; }
        std::size_t size() const { return size_; }
        Slot& operator[](std::size_t i) const { return slots_[i]; }

    private:
        Slot* slots_ = nullptr;
        std::size_t size_ = 0;
    };
    // A growth of the table, which every thread that waits for it takes a part in: first the
    // new table is cleared a piece at a time, then the pairs of the old one are placed in it.
    struct Growth {
        Table to;
        std::size_t pieces = 0;
        std::atomic<std::size_t> nextclear{0};
        std::atomic<std::size_t> cleared{0};
        std::atomic<std::size_t> nextplace{0};
        std::atomic<std::size_t> placed{0};
    };
    // What the table is doing: the Readers look at it only while it is as it is.
    enum : int { steady = 0, growing = 1, helpwanted = 2 };

    void grow(std::size_t seen);
    // The growth itself, by the thread that grows the table.
    void growtable();
    // Takes pieces of the growth until none is left.
    void helpgrow();
    void resettable();
    static std::string_view aliasof(const Slot& slot);
    static std::string_view addressof(const Slot& slot);
    static std::uint64_t hashof(const Slot& slot);

    Table table_;  // a power of two in size, at most 70 in a hundred in use
    std::atomic<std::size_t> used_{0};
    std::atomic<int> state_{steady};
    // The threads in helpgrow(), which the growth waits for before it ends.
    std::atomic<int> helpers_{0};
    // The Readers that exist.
    std::atomic<int> reading_{0};
    Growth growth_;
    std::mutex growguard_;
    std::unique_ptr<Hold[]> holds_;
    std::size_t readers_;
    // Each Reader's long pairs, which stay where they are until handed over.
    std::vector<std::deque<LongPair>> longpairs_;
};

class SharedPairs::Reader {
public:
    Reader(SharedPairs& set, std::size_t index);
    // Without finish(), the pairs still waiting are dropped (after a failure).
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void add(std::string_view alias, std::string_view address);
    // Looks up every pair still waiting.
    void finish();

private:
    struct Pending {
        std::uint64_t hash;
        Slot slot;
    };
    // Pairs are looked up a batch at a time, each some pairs after it was added, once its slot
    // has been fetched.
    static constexpr std::size_t batch = 16;
    static constexpr std::size_t ring = 2 * batch;

    struct Inside;

    void enter();
    void exit();
    void lookupbatch(std::size_t count);
    // Counts one more pair in use, unless the table must first grow.
    bool takeone();
    // False when the table must first grow.
    bool lookup(const Pending& pair);
    bool lookuplong(std::uint64_t hash, std::string_view alias, std::string_view address);

    SharedPairs& set_;
    std::size_t index_;
    std::deque<LongPair>& longpairs_;
    // The table as last seen: a hint where to fetch, between looks.
    const Slot* slots_ = nullptr;
    std::size_t mask_ = 0;
    std::array<Pending, ring> pending_;
    std::size_t first_ = 0;
    std::size_t waiting_ = 0;
};

}  // namespace logutil
