#include "files/logset.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <semaphore>
#include <system_error>

#include "files/inputfile.hpp"
#include "files/logreader.hpp"
#include "runtime/filerange.hpp"
#include "runtime/linereader.hpp"
#include "runtime/mappedfile.hpp"
#include "runtime/parallel.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif

namespace logutil {

namespace {

// Counts the bytes a reader takes from a source, to tell an empty log from one of other lines.
class CountedSource : public ByteSource {
public:
    explicit CountedSource(ByteSource& source) : source_(source) {}

    std::ptrdiff_t read(char* buffer, std::size_t size) override {
        const std::ptrdiff_t got = source_.read(buffer, size);
        count_ += got > 0 ? static_cast<std::size_t>(got) : 0;
        return got;
    }
    std::size_t count() const { return count_; }

private:
    ByteSource& source_;
    std::size_t count_ = 0;
};

// What reading one log, or one range of it, came to.
struct Reading {
    LogState state = LogState::read;
    std::string problem;
    std::uint64_t size = 0;
    std::size_t connections = 0;
};

// Reads the connect lines of source into pairs, after those of mapped where there is a mapping
// of the file's first bytes. file is the log the source reads, which tells why its own reading
// failed; none for a range read apart.
template <typename Pairs>
Reading readpairs(ByteSource& source, const InputFile* file, Pairs& pairs,
                  MappedFile* mapped = nullptr) {
    Reading reading;
    CountedSource counted(source);
    std::optional<LineReader> lines;
    if (mapped != nullptr) {
        lines.emplace(counted, *mapped);
    } else {
        lines.emplace(counted);
    }
    LineReader& reader = *lines;
    try {
        reading.connections = readlogpairs(reader, pairs);
    } catch (const std::bad_alloc&) {
        // A line longer than memory holds (a log with no line ends at all, say).
        reading.state = LogState::outofmemory;
        reading.problem = "not enough memory";
        return reading;
    }
    if (reader.failed()) {
        reading.state = LogState::failed;
        reading.problem = file != nullptr && !file->problem().empty() ? file->problem()
                                                                       : "a read failed";
        return reading;
    }
    reading.size = counted.count() + (mapped != nullptr ? mapped->length() : 0);
    return reading;
}

// Where a log is at least this long, one thread reads it through a mapping, and looks through
// the system's own copy of its bytes: copying them into a buffer first took about a third of
// the time of reading and searching them.
constexpr std::uint64_t mapfrom = std::uint64_t{1} << 20;

// Reads a whole log on this thread: a plain regular file through a mapping of it, then what was
// written after the mapping was made; any other as it streams.
template <typename Pairs>
Reading readwholelog(InputFile& file, Pairs& pairs) {
    int descriptor = -1;
    std::uint64_t size = 0;
    MappedFile mapped;
    if (!file.regular(descriptor, size) || size < mapfrom || !mapped.map(descriptor, size)) {
        return readpairs(file.source(), &file, pairs);
    }
    pairs.expectlog(size);
    RangeSource rest(fileat(descriptor), size, RangeSource::toend);
    AfterMappingSource after(mapped, rest);
    return readpairs(after, &file, pairs, &mapped);
}

void unopened(LogOutcome& log, const InputFile& file) {
    log.state = LogState::unopened;
    log.problem = file.problem();
}

// Adds what a reading of the log (the whole, or one range) came to; the first failure counts.
void add(LogOutcome& log, const Reading& reading) {
    if (reading.state != LogState::read && log.state == LogState::read) {
        log.state = reading.state;
        log.problem = reading.problem;
    }
    log.size += reading.size;
    log.connections += reading.connections;
}

// The logs one after another into one set, on this thread.
LogSet readinturn(std::span<const std::string> names, Input kind) {
    LogSet set;
    set.logs.resize(names.size());
    DistinctPairs pairs;
    for (std::size_t i = 0; i < names.size(); ++i) {
        LogOutcome& log = set.logs[i];
        InputFile file;
        if (!file.open(names[i], kind)) {
            unopened(log, file);
            return set;
        }
        log.state = LogState::read;
        log.identity = file.identity();
        add(log, readwholelog(file, pairs));
        if (log.state != LogState::read) {
            return set;
        }
    }
    set.logged = loggedvalues(pairs);
    return set;
}

// How many logs may stand open at once: the system's limit on open files, less room for what
// else the program holds open (its standard streams, the list, the libraries' own).
std::ptrdiff_t openlogbudget() {
#if defined(__unix__) || defined(__APPLE__)
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto soft = static_cast<std::ptrdiff_t>(limit.rlim_cur);
        return std::clamp<std::ptrdiff_t>(soft > 96 ? soft - 64 : soft / 2, 2, 4096);
    }
#endif
    return 4096;
}

// Which of a shared set's Readers are free, for work that takes one at a time on each of a few
// threads: never more taken at once than the threads.
class ReaderIndices {
public:
    explicit ReaderIndices(std::size_t count) {
        for (std::size_t i = count; i > 0; --i) {
            free_.push_back(i - 1);
        }
    }
    std::size_t take() {
        const std::lock_guard<std::mutex> lock(guard_);
        const std::size_t index = free_.back();
        free_.pop_back();
        return index;
    }
    void give(std::size_t index) {
        const std::lock_guard<std::mutex> lock(guard_);
        free_.push_back(index);
    }

private:
    std::mutex guard_;
    std::vector<std::size_t> free_;
};

// Each log, and each range of a big one, is read by a reader of its own, on as many threads as
// there are jobs, into one set of pairs that the threads share, sorted and handed over once at
// the end. Standard input, FIFOs and the like are read one after another in the order given, on
// one thread, as reading all of the logs in turn reads them; so is a compressed log, which is
// unpacked as it streams. Such a stream is read (and unpacked) on a thread of its own ahead of
// the one that looks through its lines. A log is open only while it is read, so that thousands of
// them never hold more files open than the system allows: first every log is read whole, but a
// big plain one, which is only cut into ranges; then the ranges are read, and the big logs
// closed.
LogSet readatonce(std::span<const std::string> names, Input kind, unsigned jobs,
                  std::uint64_t rangesize) {
    struct Part {
        std::size_t log;
        ReadAt readat;
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        Reading reading;
    };
    LogSet set;
    set.logs.resize(names.size());
    std::vector<InputFile> files(names.size());
    std::vector<std::vector<Part>> cutparts(names.size());
    std::vector<std::size_t> streams;
    std::vector<std::size_t> regulars;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::error_code error;
        // A stream is opened only when its turn comes, after the logs before it.
        (names[i] == "-" || !std::filesystem::is_regular_file(names[i], error) ? streams : regulars)
            .push_back(i);
    }
    const std::size_t threads = std::max(jobs, 1u);
    SharedPairs pairs(threads);
    ReaderIndices indices(threads);
    // Reads a log whole, or a run of streams, with a reader of its own; the pairs still waiting
    // are looked up at the end of it.
    const auto readwhole = [&](LogOutcome& log, InputFile& file, SharedPairs::Reader& reader,
                               bool last) {
        file.readahead();
        add(log, readpairs(file.source(), &file, reader));
        if (log.state == LogState::read && last) {
            try {
                reader.finish();
            } catch (const std::bad_alloc&) {
                log.state = LogState::outofmemory;
                log.problem = "not enough memory";
            }
        }
    };
    const std::ptrdiff_t budget = openlogbudget();
    std::counting_semaphore<> openslots(budget);
    // Logs kept open from the first pass to the second; never so many that the first pass could
    // not go on.
    std::atomic<std::ptrdiff_t> keptopen{0};
    runparallel(regulars.size() + 1, jobs, [&](std::size_t k) {
        const std::size_t index = indices.take();
        struct Give {
            ReaderIndices& indices;
            std::size_t index;
            ~Give() { indices.give(index); }
        } give{indices, index};
        SharedPairs::Reader reader(pairs, index);
        if (k == 0) {
            // Like reading all logs in turn, the streams stop at one that failed; what was read
            // after a file that failed counts for nothing (below).
            for (std::size_t s = 0; s < streams.size(); ++s) {
                LogOutcome& log = set.logs[streams[s]];
                InputFile& file = files[streams[s]];
                openslots.acquire();
                if (!file.open(names[streams[s]], kind)) {
                    unopened(log, file);
                    file.close();
                    openslots.release();
                    return;
                }
                log.state = LogState::read;
                log.identity = file.identity();
                readwhole(log, file, reader, s + 1 == streams.size());
                file.close();
                openslots.release();
                if (log.state != LogState::read) {
                    return;
                }
            }
            return;
        }
        const std::size_t i = regulars[k - 1];
        LogOutcome& log = set.logs[i];
        InputFile& file = files[i];
        openslots.acquire();
        if (!file.open(names[i], kind)) {
            unopened(log, file);
            file.close();
            openslots.release();
            return;
        }
        log.state = LogState::read;
        log.identity = file.identity();
        int descriptor = -1;
        std::uint64_t size = 0;
        const std::uint64_t ranges =
            file.regular(descriptor, size)
                ? std::min<std::uint64_t>(std::uint64_t{jobs} * lograngesajob, size / rangesize)
                : 1;
        std::vector<std::uint64_t> cuts;
        if (ranges > 1 && keptopen.fetch_add(1) < budget / 2) {
            cuts = linecuts(fileat(descriptor), size, static_cast<std::size_t>(ranges));
        }
        if (cuts.empty()) {
            if (ranges > 1) {
                keptopen.fetch_sub(1);
            }
            readwhole(log, file, reader, true);
            file.close();
            openslots.release();
            return;
        }
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            if (cuts[c] < cuts[c + 1] || c + 2 == cuts.size()) {
                const std::uint64_t to = c + 2 == cuts.size() ? RangeSource::toend : cuts[c + 1];
                cutparts[i].push_back(Part{i, fileat(descriptor), cuts[c], to, {}});
            }
        }
    });
    std::vector<Part*> parts;
    for (std::vector<Part>& cut : cutparts) {
        for (Part& part : cut) {
            parts.push_back(&part);
        }
    }
    // Each thread reads the ranges it takes, one after another: a thread that finds its ranges
    // slow to read (its processor shared) takes fewer, so they all end about together. The set
    // is the same whatever ranges were added to it, in whatever order.
    const std::size_t readers = std::min<std::size_t>(parts.size(), threads);
    std::atomic<std::size_t> nextpart{0};
    runparallel(readers, jobs, [&](std::size_t r) {
        SharedPairs::Reader reader(pairs, r);
        Part* last = nullptr;
        for (std::size_t k; (k = nextpart.fetch_add(1)) < parts.size();) {
            last = parts[k];
            RangeSource range(last->readat, last->from, last->to);
            last->reading = readpairs(range, nullptr, reader);
            if (last->reading.state != LogState::read) {
                return;
            }
        }
        if (last != nullptr) {
            try {
                reader.finish();
            } catch (const std::bad_alloc&) {
                // Told as a failure of the log of the range read last.
                last->reading.state = LogState::outofmemory;
                last->reading.problem = "not enough memory";
            }
        }
    });
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (const Part& part : cutparts[i]) {
            add(set.logs[i], part.reading);
        }
        if (!cutparts[i].empty()) {
            files[i].close();
        }
    }
    // Whatever was read after the first log that failed stands for nothing, as reading them in
    // turn would stop at it.
    const std::size_t first = set.firstunread();
    if (first < set.logs.size()) {
        std::fill(set.logs.begin() + static_cast<std::ptrdiff_t>(first) + 1, set.logs.end(),
                  LogOutcome());
        return set;
    }
    try {
        set.logged = pairs.takesorted(jobs);
    } catch (const std::bad_alloc&) {
        // Told as a failure of the last log, the whole read but for the pairs' order.
        set.logs.back().state = LogState::outofmemory;
        set.logs.back().problem = "not enough memory";
        return set;
    }
    dropaloneemptypair(set.logged);
    return set;
}

}  // namespace

std::size_t LogSet::firstunread() const {
    const auto found = std::find_if(logs.begin(), logs.end(), [](const LogOutcome& log) {
        return log.state != LogState::read;
    });
    return static_cast<std::size_t>(found - logs.begin());
}

LogSet readlogset(std::span<const std::string> names, const LogSetOptions& options) {
    const Input kind = options.regularonly ? Input::logfile : Input::log;
    return options.jobs <= 1 ? readinturn(names, kind)
                             : readatonce(names, kind, options.jobs, options.rangesize);
}

}  // namespace logutil
