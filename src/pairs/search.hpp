#pragma once

#include <span>
#include <string_view>

#include "pairs/pairlist.hpp"

namespace logutil {

enum class SearchMode { byaddress, byalias };

// Whether an entry may be searched for: by address a text of at most 15 characters with a full
// stop in it, by alias a text of 1 to 15 characters. The empty text passes neither.
bool acceptsentry(SearchMode mode, std::string_view entry);

// The entries of the list that match an accepted entry, each as often as it stands in the list:
// by address those whose address begins with it, by alias those whose alias holds it. They come
// sorted by that key with sortpairs, so entries with equal keys come in the order it leaves them.
// The result shares the list's texts. The sort runs on up to jobs threads, to the same result.
PairList search(const PairList& list, SearchMode mode, std::string_view entry, unsigned jobs = 1);

// The same entries in the order they stand in the list, not sorted.
PairList findpairs(const PairList& list, SearchMode mode, std::string_view entry);

// The same for the list that pieces make one after another, each searched where it lies, on up to
// jobs threads: what search finds in them joined into one list.
PairList search(std::span<const PairList> pieces, SearchMode mode, std::string_view entry,
                unsigned jobs = 1);

}  // namespace logutil
