#pragma once

#include <cstddef>
#include <vector>

#include "pairs/distinctpairs.hpp"
#include "pairs/pairlist.hpp"
#include "pairs/sharedpairs.hpp"
#include "runtime/linereader.hpp"

namespace logutil {

// Adds the pair of every line of a server log that records a player connecting, and gives the
// number of those lines; the reader's failed() tells whether the whole log was read. Several logs
// may be read into one set of pairs.
std::size_t readlogpairs(LineReader& log, DistinctPairs& pairs);
// The same, into a set that other threads add to at once.
std::size_t readlogpairs(LineReader& log, SharedPairs::Reader& pairs);

// The logged values of the pairs read: each distinct pair once, ordered by alias and then by
// address, as sorting them by alias and removing duplicates leaves them. Leaves pairs empty.
PairList loggedvalues(DistinctPairs& pairs);

// The logged values of pairs read apart into several sets (ranges of a log, several logs), each
// handed over with takesorted: the same as reading all of them into one set gives. jobs threads
// share the merge.
PairList loggedvalues(const std::vector<PairList>& parts, unsigned jobs);

}  // namespace logutil
