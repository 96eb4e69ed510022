#include "workspace/workspace.hpp"

#include <utility>
#include <vector>

namespace logutil {

void Workspace::removeduplicates(StringSequence& aliases, StringSequence& addresses,
                                 const std::int32_t& count) {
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
    setupperbound(outaliases, outcount);
    setupperbound(outaddresses, outcount);
    outaliases.set(outcount, {});
    outaddresses.set(outcount, {});
    loggedaliases = std::move(outaliases);
    loggedips = std::move(outaddresses);
}

}  // namespace logutil
