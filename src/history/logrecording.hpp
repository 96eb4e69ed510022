#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/inputfile.hpp"
#include "files/logset.hpp"
#include "history/store.hpp"
#include "pairs/pairlist.hpp"

namespace logutil::history {

// What gives the undated stamps of a log their day.
struct LogClock {
    // The log's modification time (the time it is read, for standard input): the log's last
    // stamped line falls on its day, or on the day before when its time of day is later.
    Moment modified = 0;
    // When given, the day of the log's first stamped line instead, the days counted on from it.
    std::optional<std::int64_t> firstday;
};

// One log as read for the history.
struct LogReading {
    Digest key{};    // what its first line hashes to
    LogState state;  // how it stands now, up to its last line end
    // The sightings of the connect lines that no earlier recording of the log holds, one for
    // each alias and address.
    std::vector<Sighting> sightings;
    std::int64_t recorded = 0;  // connect lines among those
    std::int64_t before = 0;    // connect lines that an earlier recording holds
};

// How a log is read: a big plain file is cut into ranges of whole lines, at least rangesize
// bytes each, read at once on up to jobs threads, to the same reading as one pass gives.
struct LogReadingOptions {
    unsigned jobs = 1;
    std::uint64_t rangesize = logrange;
};

// Reads a log for its sightings. The log's first line chooses its recorded states in the store,
// which no other change can add to until this one ends; the lines up to the longest state that
// this log's bytes match were recorded before. The pairs of every connect line go into pairs
// when it is given, as lists ordered as DistinctPairs hands them over: the list takes the whole
// log, whatever the history held. False, with the problem, when the log or the store cannot be
// read.
bool readlog(Store& store, InputFile& log, const LogClock& clock, const LogReadingOptions& options,
             std::vector<PairList>* pairs, LogReading& reading, std::string& problem);

}  // namespace logutil::history
