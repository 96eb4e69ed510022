#include "cli/commands.hpp"

#include <algorithm>
#include <cstdio>
#include <new>

#include "cli/commandlist.hpp"

namespace logutil::cli {

namespace {

constexpr const char* programhelp =
    "Usage: talvo-logutil-cli COMMAND [OPTION]... [ARGUMENT]...\n"
    "Reads Quake 2 server logs and IP list files, as the Talvo Server Log Utility's window does,\n"
    "with no display.\n"
    "\n"
    "Commands:\n"
    "  pairs LOG...              print the distinct alias and address pairs of the logs\n"
    "  merge --list FILE LOG...  add the pairs of the logs to the IP list FILE\n"
    "  search --list FILE (--ip TEXT | --alias TEXT | --subnet NETWORK)\n"
    "                            print the pairs of the IP list FILE that match\n"
    "\n"
    "A LOG may be - for standard input, and may be compressed with gzip.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help; COMMAND --help shows a command's\n"
    "  -V, --version  show the version\n"
    "\n"
    "Exit status: 0 done or found, 1 nothing found, 2 a usage error, 3 a file that could not\n"
    "be read or written.\n";

constexpr const char* formathelp =
    "  -f, --format FORMAT  list (the default): \"alias, address\" lines of the pairs that have\n"
    "                       both, the bytes as the IP list holds them; tsv: every pair, alias\n"
    "                       TAB address, with \\\\, \\t, \\r and \\n escaped; json: every pair,\n"
    "                       an array of {\"alias\", \"address\"} objects, each byte shown as the\n"
    "                       window shows it (Windows-1252)\n"
    "  -h, --help           show this help\n";

const Command* const commands[] = {&pairscommand, &mergecommand, &searchcommand};

int runcommand(std::span<const std::string> words) {
    if (words.empty()) {
        return usage({}, "no command given");
    }
    const std::string& first = words.front();
    if (first == "--help" || first == "-h") {
        std::fputs(programhelp, stdout);
        return finish(done);
    }
    if (first == "--version" || first == "-V") {
        std::printf("%s %s\n", program, LOGUTIL_VERSION);
        return finish(done);
    }
    const auto found = std::find_if(std::begin(commands), std::end(commands),
                                    [&](const Command* c) { return first == c->name; });
    if (found == std::end(commands)) {
        return usage({}, first.starts_with('-') ? "unknown option '" + first + "'"
                                                : "unknown command '" + first + "'");
    }
    const Command* const command = *found;
    Arguments arguments;
    if (const std::string problem = parsearguments(words.subspan(1), command->options, arguments);
        !problem.empty()) {
        return usage(command->name, problem);
    }
    if (arguments.has("help")) {
        std::fputs(command->usage, stdout);
        std::fputs(command->about, stdout);
        std::fputs(formathelp, stdout);
        return finish(done);
    }
    return command->run(arguments);
}

}  // namespace

int run(std::span<const std::string> words) {
    // Nothing is written before all is read and worked out, so a merge that runs out of memory
    // leaves the list as it was.
    try {
        return runcommand(words);
    } catch (const std::bad_alloc&) {
        message({}, "not enough memory");
        return fileerror;
    }
}

}  // namespace logutil::cli
