#pragma once

#include <cstdint>

#include "support/pairs.hpp"
#include "support/reference.hpp"
#include "workspace/workspace.hpp"

namespace logutil::testing {

// The logged values as pairs, slots 0 to loggedcount - 1.
inline Pairs loggedpairs(const Workspace& w) {
    return pairsof(PairList{w.loggedaliases, w.loggedips, w.loggedcount});
}

// The IP list as pairs, slots 0 to listcount - 1.
inline Pairs listpairs(const Workspace& w) {
    return pairsof(PairList{w.listaliases, w.listips, w.listcount});
}

// The step-by-step duplicate removal, leaving its result in the logged values of the workspace.
inline void removeduplicates(Workspace& w, StringSequence& aliases, StringSequence& addresses,
                             const std::int32_t& count) {
    removeduplicates(aliases, addresses, count, w.loggedaliases, w.loggedips, w.loggedcount);
}

}  // namespace logutil::testing
