#pragma once

#include <vector>

#include "pairs/pairlist.hpp"

namespace logutil {

// Lists each ordered by alias and then by address with every pair once, such as the distinct pairs
// of the ranges of a log, merged into one such list: the pairs of them all, each once, in the same
// order. The merge is cut by pair into pieces that jobs threads merge at once. The result shares
// the lists' texts.
PairList mergeddistinct(const std::vector<PairList>& lists, unsigned jobs);

}  // namespace logutil
