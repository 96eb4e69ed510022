#include "cli/frame.hpp"

#include <cerrno>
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
#include "runtime/linereader.hpp"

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

std::optional<Format> format(const Arguments& arguments, std::string_view command) {
    const std::string name = arguments.has("format") ? arguments.value("format") : "list";
    const auto chosen = formatnamed(name);
    if (!chosen) {
        usage(command, "unknown format '" + name + "': list, tsv or json");
    }
    return chosen;
}

std::optional<Escape> escaping(const Arguments& arguments, std::string_view command) {
    const std::string name = arguments.has("escape") ? arguments.value("escape") : "auto";
    const auto chosen = escapenamed(name);
    if (!chosen) {
        usage(command, "unknown --escape '" + name + "': auto, always or never");
    }
    return chosen;
}

bool readlogs(const std::vector<std::string>& names, PairList& logged) {
    DistinctPairs pairs;
    for (const std::string& name : names) {
        std::size_t connections = 0;
        std::size_t size = 0;
        if (!readfile(
                name, Input::log, "cannot read the log",
                [&](LineReader& reader) { connections = readlogpairs(reader, pairs); }, size)) {
            return false;
        }
        // A log of other lines alone is most likely no server log, or one whose lines changed
        // their shape: a merge of it adds nothing, and that must not pass unseen.
        if (size > 0 && connections == 0) {
            message(shownname(name), "no connect lines: is this a server log?");
        }
    }
    logged = loggedvalues(pairs);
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
