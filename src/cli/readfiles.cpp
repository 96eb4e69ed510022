#include "cli/readfiles.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "cli/inputfile.hpp"
#include "cli/messages.hpp"
#include "files/iplistfile.hpp"
#include "files/logreader.hpp"
#include "pairs/sortpairs.hpp"
#include "runtime/filerange.hpp"
#include "runtime/linereader.hpp"
#include "runtime/parallel.hpp"

namespace logutil::cli {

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

// Opens a file named on the command line and hands its lines to read; false, with the problem
// reported as failed, when it cannot be opened or read to its end. Gives the number of bytes read
// in size.
template <typename Read>
bool readfile(const std::string& name, Input kind, const char* failed, Read read,
              std::size_t& size) {
    const std::string shown = shownname(name);
    InputFile file;
    if (!file.open(name, kind)) {
        message(shown, failed, file.problem());
        return false;
    }
    CountedSource counted(file.source());
    LineReader reader(counted);
    try {
        read(reader);
    } catch (const std::bad_alloc&) {
        // A line longer than memory holds (a log with no line ends at all, say).
        message(shown, failed, "not enough memory");
        return false;
    }
    if (reader.failed()) {
        message(shown, failed, file.problem());
        return false;
    }
    size = counted.count();
    return true;
}

// A log of other lines alone is most likely no server log, or one whose lines changed their
// shape: a merge of it adds nothing, and that must not pass unseen.
void warnwithoutconnections(const std::string& name, std::uint64_t size, std::size_t connections) {
    if (size > 0 && connections == 0) {
        message(shownname(name), "no connect lines: is this a server log?");
    }
}

}  // namespace

bool readlogs(const std::vector<std::string>& names, PairList& logged, unsigned jobs,
              std::uint64_t rangesize) {
    if (jobs <= 1) {
        DistinctPairs pairs;
        for (const std::string& name : names) {
            std::size_t connections = 0;
            std::size_t size = 0;
            if (!readfile(
                    name, Input::log, "cannot read the log",
                    [&](LineReader& reader) { connections = readlogpairs(reader, pairs); }, size)) {
                return false;
            }
            warnwithoutconnections(name, size, connections);
        }
        logged = loggedvalues(pairs);
        return true;
    }
    // Each log, and each range of a big one, is read by a reader and into a set of its own, on
    // as many threads as there are jobs; the sets are merged at the end. Standard input, FIFOs
    // and the like are read one after another in the order given, on one thread, as reading all
    // of the logs in turn reads them; so is a compressed log, which is unpacked as it streams.
    struct Log {
        std::string name;
        InputFile file;
        bool failed = false;
        std::string problem;     // why it failed, as the file tells it
        std::uint64_t size = 0;  // the bytes read, of all its parts
        std::size_t connections = 0;
    };
    struct Part {
        std::size_t log;
        ReadAt readat;  // none: the log's file as it streams
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        PairList pairs;
        bool failed = false;
        std::string problem;
        std::uint64_t size = 0;
        std::size_t connections = 0;
    };
    std::vector<Log> logs(names.size());
    std::vector<Part> parts;
    std::vector<std::size_t> streams;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Log& log = logs[i];
        log.name = names[i];
        std::error_code error;
        if (log.name == "-" || !std::filesystem::is_regular_file(log.name, error)) {
            // Opened only when its turn comes, after the logs before it.
            streams.push_back(i);
            continue;
        }
        if (!log.file.open(log.name, Input::log)) {
            log.failed = true;
            log.problem = log.file.problem();
            continue;
        }
        int descriptor = -1;
        std::uint64_t size = 0;
        const std::uint64_t ranges = log.file.regular(descriptor, size)
                                         ? std::min<std::uint64_t>(jobs, size / rangesize)
                                         : 1;
        std::vector<std::uint64_t> cuts;
        if (ranges > 1) {
            cuts = linecuts(fileat(descriptor), size, static_cast<std::size_t>(ranges));
        }
        if (cuts.empty()) {
            parts.push_back(Part{i, {}, 0, 0, {}, false, {}, 0, 0});
            continue;
        }
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            if (cuts[k] < cuts[k + 1] || k + 2 == cuts.size()) {
                const std::uint64_t to = k + 2 == cuts.size() ? RangeSource::toend : cuts[k + 1];
                parts.push_back(Part{i, fileat(descriptor), cuts[k], to, {}, false, {}, 0, 0});
            }
        }
    }
    // Reads one part into its own set, counting its bytes and connect lines; false, with the
    // problem kept, when that fails. file is the part's log, which tells why its own reading
    // failed.
    const auto readpart = [](ByteSource& source, InputFile* file, PairList& pairs,
                             std::string& problem, std::uint64_t& size, std::size_t& connections) {
        CountedSource counted(source);
        LineReader reader(counted);
        DistinctPairs distinct;
        try {
            connections = readlogpairs(reader, distinct);
            pairs = distinct.takesorted();
            size = counted.count();
        } catch (const std::bad_alloc&) {
            problem = "not enough memory";
            return false;
        }
        if (reader.failed()) {
            problem = file != nullptr ? file->problem() : "a read failed";
            return false;
        }
        return true;
    };
    // The streamed logs come first, one piece of work for all of them, so that they start at
    // once beside the rest. Like reading all logs in turn, it stops at a log that failed.
    std::vector<PairList> streamedpairs(streams.size());
    runparallel(parts.size() + 1, jobs, [&](std::size_t k) {
        if (k == 0) {
            bool failed = false;
            for (std::size_t s = 0; s < streams.size(); ++s) {
                for (std::size_t j = 0; j < streams[s]; ++j) {
                    failed = failed || logs[j].failed;
                }
                Log& log = logs[streams[s]];
                if (failed) {
                    return;
                }
                if (!log.file.open(log.name, Input::log)) {
                    log.failed = true;
                    log.problem = log.file.problem();
                } else {
                    log.failed = !readpart(log.file.source(), &log.file, streamedpairs[s],
                                           log.problem, log.size, log.connections);
                }
            }
            return;
        }
        Part& part = parts[k - 1];
        if (!part.readat) {
            InputFile& file = logs[part.log].file;
            part.failed = !readpart(file.source(), &file, part.pairs, part.problem, part.size,
                                    part.connections);
            return;
        }
        RangeSource range(part.readat, part.from, part.to);
        part.failed =
            !readpart(range, nullptr, part.pairs, part.problem, part.size, part.connections);
    });
    for (const Part& part : parts) {
        Log& log = logs[part.log];
        if (part.failed && !log.failed) {
            log.failed = true;
            log.problem = part.problem;
        }
        log.size += part.size;
        log.connections += part.connections;
    }
    // The first log that failed is reported, after the warnings of the logs before it, as
    // reading them in turn would stop at it.
    for (const Log& log : logs) {
        if (log.failed) {
            message(shownname(log.name), "cannot read the log", log.problem);
            return false;
        }
        warnwithoutconnections(log.name, log.size, log.connections);
    }
    std::vector<PairList> read(std::move(streamedpairs));
    for (Part& part : parts) {
        read.push_back(std::move(part.pairs));
    }
    logged = loggedvalues(read, jobs);
    return true;
}

bool readlist(const std::string& path, bool missingisempty, PairList& list) {
    std::error_code error;
    if (missingisempty && !std::filesystem::exists(path, error) && !error) {
        list = PairList();
        return true;
    }
    std::size_t size = 0;
    return readfile(
        path, Input::list, "cannot read the IP list",
        [&](LineReader& reader) { list = readiplist(reader); }, size);
}

bool readlistholding(const std::string& path, std::string_view text, PairList& list) {
    std::size_t size = 0;
    return readfile(
        path, Input::list, "cannot read the IP list",
        [&](LineReader& reader) { list = readiplistholding(reader, text); }, size);
}

}  // namespace logutil::cli
