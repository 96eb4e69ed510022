#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pairs/pairlist.hpp"
#include "runtime/filerange.hpp"

namespace logutil {

// A list file at least twice this long is read in ranges at once.
inline constexpr std::uint64_t listrange = std::uint64_t{4} << 20;

// Reads the IP list that file reads (from any offset, as often as needed) into pieces that
// together hold its entries in file order, as readiplist reads them: a list of two rangesize or
// more is cut at line ends into a range a job, each read on a thread of its own. False, with the
// reason in problem, when a read fails or memory runs out. unspaced, when given, counts the lines
// whose last comma has no blank after it, as readiplist counts them.
bool readlistpieces(const ReadAt& file, unsigned jobs, std::vector<PairList>& pieces,
                    std::string& problem, std::uint64_t rangesize = listrange,
                    std::int64_t* unspaced = nullptr);

// The same for the entries of the lines that hold text alone, as readiplistholding reads them.
bool readlistpiecesholding(const ReadAt& file, std::string_view text, unsigned jobs,
                           std::vector<PairList>& pieces, std::string& problem,
                           std::uint64_t rangesize = listrange, std::int64_t* unspaced = nullptr);

}  // namespace logutil
