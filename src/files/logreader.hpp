#pragma once

#include <cstddef>

#include "pairs/distinctpairs.hpp"
#include "pairs/pairlist.hpp"
#include "runtime/linereader.hpp"

namespace logutil {

// Adds the pair of every line of a server log that records a player connecting, and gives the
// number of those lines; the reader's failed() tells whether the whole log was read. Several logs
// may be read into one set of pairs.
std::size_t readlogpairs(LineReader& log, DistinctPairs& pairs);

// The logged values of the pairs read: each distinct pair once, ordered by alias and then by
// address, as sorting them by alias and removing duplicates leaves them. Leaves pairs empty.
PairList loggedvalues(DistinctPairs& pairs);

}  // namespace logutil
