#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pairs/pairlist.hpp"
#include "pairs/sortpairs.hpp"
#include "pairs/stringsequence.hpp"
#include "support/lines.hpp"
#include "support/pairs.hpp"
#include "support/sequences.hpp"

// Plain, slow forms of what the program does, written apart from it, for the tests and the fuzz
// targets to compare against.
namespace logutil::testing {

// The middle-pivot partitioning, recursing into the left part and then into the right one. The
// program's sort loops over one part instead; both must leave every key and companion in the
// same slot. Runs on the program's sequences and on plain vectors of strings alike.
template <class Sequence>
void referencesortpairs(Sequence& keys, std::int32_t lo, std::int32_t hi, Sequence& companions) {
    if (hi < lo) {
        return;
    }
    const auto exchange = [](Sequence& texts, std::int32_t a, std::int32_t b) {
        if constexpr (std::is_same_v<Sequence, StringSequence>) {
            testing::exchange(texts, a, b);
        } else {
            std::swap(texts[a], texts[b]);
        }
    };
    const std::string pivot(keys[static_cast<std::size_t>((lo + hi) / 2)]);
    std::int32_t i = lo;
    std::int32_t j = hi;
    while (i <= j) {
        while (keys[i] < pivot && i < hi) {
            ++i;
        }
        while (pivot < keys[j] && j > lo) {
            --j;
        }
        if (i < j) {
            exchange(companions, i, j);
            exchange(keys, i, j);
        }
        if (i > j) {
            break;
        }
        ++i;
        --j;
    }
    if (lo < j) {
        referencesortpairs(keys, lo, j, companions);
    }
    if (i < hi) {
        referencesortpairs(keys, i, hi, companions);
    }
}

// Duplicate removal step by step, as the program's description gives it: pairs ordered by alias
// become the logged values, each distinct pair once, each run of one alias
// ordered by address. The program gets the same from its table of distinct pairs and its merge.
inline void removeduplicates(StringSequence& aliases, StringSequence& addresses,
                             const std::int32_t& count, StringSequence& loggedaliases,
                             StringSequence& loggedips, std::int32_t& loggedcount) {
    // count may be loggedcount itself, which is written at the end.
    const std::int32_t n = count;
    std::vector<std::int32_t> runlengths(static_cast<std::size_t>(n) + 1, 0);
    StringSequence outaliases;
    StringSequence outaddresses;
    recreate(outaliases, n);
    recreate(outaddresses, n);
    std::int32_t outcount = 0;

    // Two empty slots after the last pair: the last pair is compared with the first of them.
    setupperbound(aliases, n + 1);
    setupperbound(addresses, n + 1);

    for (std::int32_t idx = 0; idx < n;) {
        if (aliases[idx] != aliases[idx + 1]) {
            ++idx;
            continue;
        }
        for (std::int32_t m = idx + 1; m <= n - 1 && aliases[m] == aliases[idx]; ++m) {
            ++runlengths[idx];
        }
        idx += runlengths[idx] + 1;
    }

    for (std::int32_t idx = 0; idx < n; ++idx) {
        if (runlengths[idx] > 0) {
            sortpairs(addresses, idx, idx + runlengths[idx], aliases);
        }
    }

    // Of a group of equal pairs the last is kept; a pair equal to the empty slot after the last
    // pair (an empty alias with an empty address, standing alone) is dropped.
    for (std::int32_t idx = 0; idx < n; ++idx) {
        const bool differs =
            aliases[idx] != aliases[idx + 1] || addresses[idx] != addresses[idx + 1];
        outaliases.set(outcount, aliases[idx]);
        outaddresses.set(outcount, addresses[idx]);
        if (differs) {
            ++outcount;
        }
    }

    loggedcount = outcount;
    recreate(loggedaliases, outcount);
    recreate(loggedips, loggedcount);
    for (std::int32_t i = 0; i < outcount; ++i) {
        loggedaliases.set(i, outaliases[i]);
        loggedips.set(i, outaddresses[i]);
    }
}

// Logged values the plain forms build, held as the workspace holds its own.
struct ReferenceValues {
    StringSequence loggedaliases;
    StringSequence loggedips;
    std::int32_t loggedcount = 0;
};

// The step-by-step duplicate removal, leaving its result in the reference's logged values.
inline void removeduplicates(ReferenceValues& r, StringSequence& aliases, StringSequence& addresses,
                             const std::int32_t& count) {
    removeduplicates(aliases, addresses, count, r.loggedaliases, r.loggedips, r.loggedcount);
}

// The reference's logged values as pairs, slots 0 to loggedcount - 1.
inline Pairs loggedpairs(const ReferenceValues& r) {
    return pairsof(PairList{r.loggedaliases, r.loggedips, r.loggedcount});
}

}  // namespace logutil::testing
