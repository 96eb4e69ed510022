#pragma once

#include <cstdint>
#include <string>

#include "pairs/distinctpairs.hpp"
#include "runtime/linereader.hpp"
#include "workspace/sequence.hpp"

namespace logutil::cli {

// Pairs in slots 0 to count - 1 of two sequences.
struct PairList {
    StringSequence aliases;
    StringSequence addresses;
    std::int32_t count = 0;
};

// Adds the pair of every line of a server log that records a player connecting.
void readlogpairs(LineReader& reader, DistinctPairs& pairs);

// The distinct pairs, ordered by alias and then by address, as Load Log File leaves them.
PairList loggedvalues(DistinctPairs& pairs);

// The entries of an IP list in file order, as Load IP List reads them.
PairList readiplist(LineReader& reader);

// The IP list added to the logged values, as Add IP List to Logged Values leaves them.
PairList combined(const PairList& logged, const PairList& list);

// The file Over-Write Values to IP List writes from the logged values.
std::string iplistrecords(const PairList& logged);

enum class SearchMode { byaddress, byalias };

// The message with which Search IP List refuses an entry, or the empty text for one it takes.
std::string refusal(SearchMode mode, const std::string& entry);

// The entries of the list that Search IP List finds for an accepted entry, in its order.
PairList search(const PairList& list, SearchMode mode, const std::string& entry);

// The caption Search IP List shows when it finds nothing.
std::string notfound(const std::string& entry);

}  // namespace logutil::cli
