#include "cli/frame.hpp"

#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/inputfile.hpp"
#include "files/iplistfile.hpp"
#include "files/logreader.hpp"
#include "pairs/sortpairs.hpp"
#include "runtime/linereader.hpp"
#include "workspace/messages.hpp"

namespace logutil::cli {

namespace {

// Opens a file named on the command line and hands its lines to read; false, with the problem
// reported as failed, when it cannot be opened or read to its end.
template <typename Read>
bool readfile(const std::string& name, Input kind, const char* failed, Read read) {
    const std::string shown = name == "-" ? "standard input" : name;
    InputFile file;
    if (!file.open(name, kind)) {
        message(shown, failed, file.problem());
        return false;
    }
    LineReader reader(file.source());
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
    return true;
}

}  // namespace

int usage(std::string_view command, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\nTry '%s%s%.*s --help' for more information.\n", program,
                 problem.c_str(), program, command.empty() ? "" : " ",
                 static_cast<int>(command.size()), command.data());
    return usageerror;
}

void message(const std::string& path, const std::string& text, const std::string& reason) {
    std::fprintf(stderr, "%s: %s%s%s%s%s%s\n", program, path.c_str(), path.empty() ? "" : ": ",
                 text.c_str(), reason.empty() ? "" : " (", reason.c_str(),
                 reason.empty() ? "" : ")");
}

int finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        message({}, "standard output could not be written");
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

bool readlogs(const std::vector<std::string>& names, PairList& logged) {
    DistinctPairs pairs;
    for (const std::string& name : names) {
        if (!readfile(name, Input::log, messages::logfilenotopened,
                      [&](LineReader& reader) { readlogpairs(reader, pairs); })) {
            return false;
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
    return readfile(path, Input::list, messages::listfilenotopened,
                    [&](LineReader& reader) { list = readiplist(reader); });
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
            usage(command, *chosen.mode == SearchMode::byaddress ? messages::addressrefusal
                                                                 : messages::aliasrefusal);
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
