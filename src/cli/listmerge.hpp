#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pairs/pairlist.hpp"
#include "runtime/filerange.hpp"

// Merging pairs into an IP list file, as merge does it and watch --merge after it.
namespace logutil::cli {

// A merge of the logs' pairs into a list, as it is written, and what it counts.
struct Merged {
    PairList fresh;   // the pairs of the logs the list lacks
    PairList result;  // the list as it is written
    std::int32_t had = 0;
    std::int32_t has = 0;
    std::int32_t dropped = 0;  // entries that are no pair, left out
};

// A problem of a merge, told as message() tells it.
struct Problem {
    std::string text;
    std::string reason;
};

// Merges logged into list; false, with the problem, when the list holds entries that are no pair
// and dropincomplete is not given: a list of other lines would otherwise be emptied. lineof gives
// the line of an entry, to show the first such one.
bool mergelist(PairList list, const std::function<std::string(std::int32_t)>& lineof,
               const PairList& logged, bool dropincomplete, Merged& merged, Problem& problem);

// The line of an entry of the list at path, or of the file read through file.
std::string entryline(const ReadAt* file, const std::string& path, std::int32_t entry);

// Merges logged (ordered by alias and then by address) into the list at path under its lock, as
// one list update, waiting at most wait for another program's lock; a missing list is made. The
// status, done when the list holds the pairs, with the problem reported otherwise; waitedfor
// follows the seconds waited in the message of a list still held.
int mergeintolist(const std::string& path, const PairList& logged, std::chrono::seconds wait,
                  bool dropincomplete, Merged& merged, std::string_view waitedfor = {});

}  // namespace logutil::cli
