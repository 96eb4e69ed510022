#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pairs/pairlist.hpp"
#include "runtime/regularfile.hpp"

namespace logutil {

// A log is cut into ranges read at once only where each is at least this long.
inline constexpr std::uint64_t logrange = std::uint64_t{8} << 20;
// A big log is cut into this many ranges a thread, so that the threads, each taking one range
// after another, end about together however unevenly the processors are shared.
inline constexpr std::uint64_t lograngesajob = 8;

// How the logs of a set are opened and read.
struct LogSetOptions {
    // The threads that read the logs. With more than one, the logs, and ranges of rangesize
    // bytes or more of a big one, are read at once, to the same values as one thread reads.
    unsigned jobs = 1;
    std::uint64_t rangesize = logrange;
    // Regular files alone, as the window reads them; otherwise "-" is standard input, and a
    // FIFO is read as it streams.
    bool regularonly = false;
};

// What became of one log of a set. The logs are taken in the order given and the set stops at
// the first one not read, so every log after it is notreached.
enum class LogState { read, unopened, failed, outofmemory, notreached };

struct LogOutcome {
    LogState state = LogState::notreached;
    // Why it was not opened or not read to its end, as the file or its compression library
    // tells it; empty otherwise.
    std::string problem;
    // The bytes it held (unpacked), and its connect lines; a log of bytes but no connect line is
    // most likely no server log.
    std::uint64_t size = 0;
    std::size_t connections = 0;
    // Which file it was, however named (nothing known of standard input).
    FileIdentity identity;
};

// The logs of a command, read: one outcome a log, in the order given, and, when every log was
// read, their logged values, as Load Log File orders them.
struct LogSet {
    std::vector<LogOutcome> logs;
    PairList logged;

    // The place of the first log not read, logs.size() when every one was.
    std::size_t firstunread() const;
    bool complete() const { return firstunread() == logs.size(); }
};

// Reads the server logs named (compressed with gzip, bzip2, xz or zstd ones unpacked as they
// stream). The logs are read as if in turn: the streams among them in the order given, on one
// thread, each opened only once those before it were read.
LogSet readlogset(std::span<const std::string> names, const LogSetOptions& options = {});

}  // namespace logutil
