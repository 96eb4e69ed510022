#include "cli/frame.hpp"

#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/inputfile.hpp"
#include "files/iplistfile.hpp"
#include "files/logreader.hpp"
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

}  // namespace logutil::cli
