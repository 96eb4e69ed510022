#pragma once

#include <string>
#include <utility>
#include <vector>

namespace logutil::bench {

using Pair = std::pair<std::string, std::string>;
using Pairs = std::vector<Pair>;

// Plain readings of the two files, written for clarity rather than speed and sharing no code with
// the program, so that the benchmark can check the program's results before it reports a time.
// Both return false when the file cannot be read.

// The logged values a server log must give: the pairs of its connection lines, sorted by alias
// and then address, each once; an empty pair standing alone is dropped, as duplicate removal does.
bool referencelog(const std::string& path, Pairs& logged);

// The entries of an IP list file in file order, as a first load (no earlier list) reads them.
bool referencelist(const std::string& path, Pairs& entries);

// Sorted, each once, and without a lone empty pair: what duplicate removal leaves of pairs.
Pairs distinct(Pairs pairs);

}  // namespace logutil::bench
