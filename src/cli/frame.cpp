#include "cli/frame.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/inputfile.hpp"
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

std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

int usage(std::string_view command, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\nTry '%s%s%.*s --help' for more information.\n", program,
                 printable(problem).c_str(), program, command.empty() ? "" : " ",
                 static_cast<int>(command.size()), command.data());
    return usageerror;
}

void message(const std::string& path, const std::string& text, const std::string& reason) {
    std::fprintf(stderr, "%s: %s%s%s%s%s%s\n", program, printable(path).c_str(),
                 path.empty() ? "" : ": ", printable(text).c_str(), reason.empty() ? "" : " (",
                 printable(reason).c_str(), reason.empty() ? "" : ")");
}

std::string shownname(const std::string& name) {
    return name == "-" ? "standard input" : name;
}

std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

int finish(int status) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        message("standard output", "cannot write the results",
                errno != 0 ? std::strerror(errno) : "");
        return fileerror;
    }
    return status;
}

std::optional<Format> format(const Arguments& arguments, std::string_view command, bool banlists) {
    const std::string name = arguments.has("format") ? arguments.value("format") : "list";
    auto chosen = formatnamed(name);
    if (!banlists && (chosen == Format::hosts || chosen == Format::addip)) {
        chosen.reset();
    }
    if (!chosen) {
        usage(command, "unknown format '" + name + "': list, tsv" +
                           (banlists ? ", json, hosts or addip" : " or json"));
    }
    return chosen;
}

void printfound(Format format, Escape escape, const PairList& pairs,
                std::span<const std::int32_t> hops) {
    if (format != Format::hosts && format != Format::addip) {
        writepairs(stdout, format, pairs, escape, hops);
        return;
    }
    std::int64_t leftout = 0;
    writehosts(stdout, format, pairs, escape, leftout);
    if (leftout > 0) {
        message({}, counted(leftout, "host", "hosts") + " left out: not an IPv4 address");
    }
}

std::optional<Escape> escaping(const Arguments& arguments, std::string_view command) {
    const std::string name = arguments.has("escape") ? arguments.value("escape") : "auto";
    const auto chosen = escapenamed(name);
    if (!chosen) {
        usage(command, "unknown --escape '" + name + "': auto, always or never");
    }
    return chosen;
}

std::optional<unsigned> jobs(const Arguments& arguments, std::string_view command) {
    if (!arguments.has("jobs")) {
        return defaultjobs();
    }
    const std::string text = arguments.value("jobs");
    unsigned count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size() || count < 1 || count > mostjobs) {
        usage(command, "--jobs takes a number of threads from 1 to " + std::to_string(mostjobs) +
                           ", not '" + text + "'");
        return std::nullopt;
    }
    return count;
}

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

std::optional<std::string> listpath(const Arguments& arguments, std::string_view command) {
    const std::string path = arguments.value("list");
    if (path.empty()) {
        usage(command, "no IP list given (--list FILE)");
        return std::nullopt;
    }
    if (path == "-") {
        usage(command, "the IP list must be a file, not standard input (--list -)");
        return std::nullopt;
    }
    return path;
}

const char* const filterhelp =
    "  -i, --ip TEXT        addresses that begin with TEXT (at most 15 characters, with a full\n"
    "                       stop), ordered by address: 10.1 also finds 10.10.0.1\n"
    "  -a, --alias TEXT     aliases that hold TEXT (1 to 15 characters, case counts), ordered\n"
    "                       by alias\n"
    "  -s, --subnet NETWORK addresses inside an IPv4 network, 10.1.0.0/16 or 10.1 (whole\n"
    "                       octets, so never 10.100.0.1), ordered by address; an address\n"
    "                       with a port (10.1.2.3:27910) matches by the address before it,\n"
    "                       and an address that is then no dotted quad never matches\n";

bool pairfilter(const Arguments& arguments, std::string_view command,
                std::optional<PairFilter>& filter) {
    const int given = (arguments.has("ip") ? 1 : 0) + (arguments.has("alias") ? 1 : 0) +
                      (arguments.has("subnet") ? 1 : 0);
    filter.reset();
    if (given == 0) {
        return true;
    }
    if (given > 1) {
        usage(command, "give one of --ip, --alias and --subnet");
        return false;
    }
    PairFilter chosen;
    if (arguments.has("subnet")) {
        chosen.entry = arguments.value("subnet");
        std::string problem;
        chosen.subnet = Subnet::parse(chosen.entry, problem);
        if (!chosen.subnet) {
            usage(command, problem);
            return false;
        }
    } else {
        chosen.mode = arguments.has("ip") ? SearchMode::byaddress : SearchMode::byalias;
        chosen.entry = arguments.value(arguments.has("ip") ? "ip" : "alias");
        if (!acceptsentry(*chosen.mode, chosen.entry)) {
            usage(command, "'" + chosen.entry + "' is " +
                               (*chosen.mode == SearchMode::byaddress
                                    ? "not the start of an address to search for: at most 15 "
                                      "characters, with a full stop"
                                    : "not a part of an alias to search for: 1 to 15 "
                                      "characters"));
            return false;
        }
    }
    filter = std::move(chosen);
    return true;
}

PairList filtered(const PairList& pairs, const PairFilter& filter) {
    if (filter.mode) {
        return search(pairs, *filter.mode, filter.entry);
    }
    PairList found;
    for (std::int32_t j = 0; j < pairs.count; ++j) {
        if (filter.subnet->contains(pairs.addresses[j])) {
            found.aliases.push_back(pairs.aliases[j]);
            found.addresses.push_back(pairs.addresses[j]);
        }
    }
    found.count = slotcount(found.aliases);
    sortpairs(found.addresses, 0, found.count - 1, found.aliases);
    return found;
}

}  // namespace logutil::cli
