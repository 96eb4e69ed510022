#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/logset.hpp"
#include "pairs/pairlist.hpp"
#include "runtime/filerange.hpp"
#include "runtime/linereader.hpp"

// The reading of the files named on the command line, each failure reported as a message.
namespace logutil::cli {

// Reads the server logs ("-" for standard input) into their logged values, as Load Log File
// orders them; false, with the problem reported, when one cannot be read. With more than one
// job, the logs, and ranges of rangesize bytes or more of a big one, are read at once on that
// many threads, to the same values. A log that holds bytes but not one connect line is warned
// of.
bool readlogs(const std::vector<std::string>& names, PairList& logged, unsigned jobs = 1,
              std::uint64_t rangesize = logrange);

// What to tell of the lines of an IP list whose last comma has no blank after it, which read as
// an address without its first byte (an entry edited by hand): the first one's number and text,
// and how many there are. Empty when there are none.
std::string unspacedwarning(LineReader& list);

// Reads an IP list; a missing list reads as an empty one when missingisempty, for a merge that
// creates it. False, with the problem reported, when it cannot be read.
bool readlist(const std::string& path, bool missingisempty, PairList& list);

// Reads the entries of the lines of an IP list that hold text, which are all a search for text
// can find (see readiplistholding), into pieces that hold them in file order; false, with the
// problem reported, when it cannot be read. A big list is read in ranges on up to jobs threads,
// to the same entries.
bool readlistholding(const std::string& path, std::string_view text, std::vector<PairList>& pieces,
                     unsigned jobs = 1);

// How often a change of the list starts again from the list that a program that takes no lock (an
// editor, a script's >>) left, before it gives up.
inline constexpr int listtries = 5;

// The list a list update hands its change, read whole: empty where there is no list yet;
// nothing, with the system's reason in problem, when its read fails.
std::optional<PairList> readlockedlist(const ReadAt* file, std::string& problem);

}  // namespace logutil::cli
