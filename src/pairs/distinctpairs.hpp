#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pairs/pairlist.hpp"
#include "runtime/largepages.hpp"

namespace logutil {

// Alias and address pairs, each kept once, handed over in text order. A big log repeats the same
// pairs over and over, so nearly every pair added is found already there, and the cost of that
// lies in waiting for memory. So a short pair is kept whole in its slot of the table, where one
// read of memory settles it, and each pair is looked up a few pairs after it is added, once that
// memory has been fetched.
class DistinctPairs {
public:
    DistinctPairs();

    void add(std::string_view alias, std::string_view address);

    // Sizes the table for the pairs a log of this many bytes may hold, before they are added, so
    // that it grows rarely or never: each growth takes a table twice as big, touches its fresh
    // memory, and hashes every pair again. Only a guess, which the table outgrows as it would.
    void expectlog(std::uint64_t bytes);

    // The number of distinct pairs added.
    std::int32_t count();

    // Hands over the distinct pairs ordered by alias and then by address, character codes
    // compared as unsigned, as sorting the pairs by alias and removing duplicates orders them.
    // Leaves nothing behind.
    PairList takesorted();

private:
    // Half a cache line. Byte 0 is 0 for an empty slot, 255 for a pair too long to hold here, and
    // otherwise the alias's length plus 1; byte 1 is the address's length; the alias and then the
    // address follow, the rest is zero. A long pair's slot holds its hash and its place in
    // longpairs_.
    struct alignas(32) Slot {
        std::array<unsigned char, 32> bytes;
    };
    // A short pair waiting to be looked up, as the slot it fills.
    struct Pending {
        std::uint64_t hash;
        Slot slot;
    };
    struct LongPair {
        std::string alias;
        std::string address;
    };

    static constexpr std::size_t lookahead = 32;

    static bool fits(std::string_view alias, std::string_view address);
    static void fillshortslot(Slot& slot, std::string_view alias, std::string_view address);
    static Slot longslot(std::uint64_t hash, std::size_t index);
    const LongPair& longpairof(const Slot& slot) const;
    std::string_view aliasof(const Slot& slot) const;
    std::string_view addressof(const Slot& slot) const;
    std::uint64_t hashof(const Slot& slot) const;

    void lookup(const Pending& pair);
    void lookuplong(std::uint64_t hash, std::string_view alias, std::string_view address);
    void filled();
    void finish();
    void grow();
    void growto(std::size_t size);

    using Table = std::vector<Slot, LargePageAllocator<Slot>>;

    Table slots_;  // a power of two in size, under 70 in a hundred in use
    std::size_t used_ = 0;
    // Rare, and perhaps as long as a line can be: kept once, and handed over without a copy.
    std::vector<LongPair> longpairs_;
    std::array<Pending, lookahead> pending_;
    std::size_t first_ = 0;  // the oldest pending pair
    std::size_t waiting_ = 0;
};

}  // namespace logutil
