#pragma once

#include <string>
#include <vector>

#include "pairs/pairlist.hpp"

namespace logutil::cli {

// A list file at least this long is read in ranges at once.
inline constexpr std::uint64_t listrange = std::uint64_t{4} << 20;

// Reads an IP list as readlist does, into pieces that together hold its entries in file order:
// a regular file of rangesize bytes or more is cut at line ends into a range a job, each read on
// a thread of its own. False, with the problem reported, when it cannot be read.
bool readlistpieces(const std::string& path, bool missingisempty, unsigned jobs,
                    std::vector<PairList>& pieces, std::uint64_t rangesize = listrange);

}  // namespace logutil::cli
