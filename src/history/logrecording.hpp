#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/inputfile.hpp"
#include "files/logset.hpp"
#include "history/store.hpp"
#include "pairs/pairlist.hpp"
#include "runtime/filerange.hpp"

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

// Holds off, until the store's change ends, every other change that records one of the logs of
// names, read again from their first lines, their locks taken in one order: two changes that
// record the same logs given in other orders would otherwise each hold a log the other waits
// for. Taken before the logs are read, one after another, with readlog; a log read from a stream
// (standard input, a FIFO) is locked as it is read. False, with the store's problem, when a lock
// cannot be taken.
bool locklogs(Store& store, const std::vector<std::string>& names);

// Why a live log's reading fails when the bytes before those it was given are no longer in its
// file: it was cut short (copytruncate) before they were recorded.
inline constexpr const char* cutshort = "the log was cut short before its lines were recorded";

// A log recorded as it is written, in batches. It is given its bytes in order as they are read,
// and each reading takes the whole lines given since the last recorded one as readlog takes a
// range of a log, joined to those before it, so that what it records counts as the log's lines:
// a merge of the log, of a renamed or compressed copy, adds nothing twice, and one of the log
// grown since adds only the new lines. A CR last of what was given waits for the byte after it,
// which may make it a CR LF.
class LiveLog {
public:
    // The log's bytes up to offset from (0: none) are read from its file through earlier when
    // they are recorded; those given to add follow them.
    LiveLog(ReadAt earlier, std::int64_t from);
    ~LiveLog();
    LiveLog(LiveLog&&) noexcept;
    LiveLog& operator=(LiveLog&&) noexcept;

    void add(std::string_view bytes);
    // Lets go of the bytes held, which are then read through earlier as well: a log that cannot be
    // recorded for long holds no more than the caller chooses, but loses what was held if the
    // file is cut short before it is recorded.
    void spill();

    // Whether a line end was given since the last recorded line.
    bool waiting() const;
    // The bytes given and held until they are recorded.
    std::size_t held() const;
    // How far the log is recorded: the offset just after its last recorded line.
    std::int64_t recordedto() const;

    // Reads the lines since the last recorded one for their sightings, in the store's change,
    // which the caller begins; reading.state is the log's state up to the last of them (its
    // length 0 when there is none, or when they wait for the bytes up to a recorded state that
    // the file holds and that they may reach). False, with the problem, when the store or the earlier bytes
    // cannot be read (cutshort: they are no longer there).
    bool read(Store& store, const LogClock& clock, LogReading& reading, std::string& problem);
    // The states the last reading leaves to be stored with its sightings: reading.state, and
    // after cut, one at each line end before it.
    const std::vector<LogState>& states() const;
    // The states that this log's own earlier readings added to the store and that the last
    // reading makes needless: they are dropped in the change that stores its states.
    const std::vector<LogState>& superseded() const;
    // Once the change that recorded the last reading is committed: its lines are recorded, and
    // added are those of its states that the change added to the store (not there before).
    void recorded(std::vector<LogState> added = {});
    // The log was cut short in its file (copytruncate), after a copy of it was made: its next
    // reading, its last, leaves a state at each of its line ends, so that the copy, wherever it
    // stopped, is known as this log.
    void cut();

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

}  // namespace logutil::history
