#pragma once

#include <cstddef>
#include <vector>

#include "pairs/pairlist.hpp"

namespace logutil {

// A piece of the merge is worth a thread from this many pairs on.
inline constexpr std::size_t mergepiecepairs = 1 << 16;

// Lists each ordered by alias and then by address with every pair once, such as the distinct pairs
// of the ranges of a log, merged into one such list: the pairs of them all, each once, in the same
// order. The merge is cut by pair into pieces of piecepairs or more that jobs threads merge at
// once. The result shares the lists' texts.
PairList mergeddistinct(const std::vector<PairList>& lists, unsigned jobs,
                        std::size_t piecepairs = mergepiecepairs);

}  // namespace logutil
