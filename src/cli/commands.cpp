#include "cli/commands.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "cli/commandlist.hpp"
#include "cli/historyframe.hpp"

namespace logutil::cli {

namespace {

constexpr const char* programhelp =
    "Usage: talvo-logutil-cli COMMAND [OPTION]... [ARGUMENT]...\n"
    "Reads Quake 2 server logs and IP list files, as the Talvo Server Log Utility's window does,\n"
    "with no display.\n"
    "\n"
    "Commands:\n"
    "  pairs LOG...              print the distinct alias and address pairs of the logs, or\n"
    "                            those that --ip, --alias or --subnet finds\n"
    "  merge --list FILE LOG...  add the pairs of the logs to the IP list FILE\n"
    "  search --list FILE (--ip TEXT | --alias TEXT | --subnet NETWORK)\n"
    "                            print the pairs of the IP list FILE that match\n"
    "  linked --list FILE [LOG...] (--alias NAME | --ip ADDRESS)\n"
    "                            print the pairs of the aliases linked to a player through\n"
    "                            the hosts they used\n"
    "  help [COMMAND]            show this help, or a command's\n"
    "\n"
    "A LOG may be - for standard input, and may be compressed with gzip, bzip2, xz or zstd.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help; COMMAND --help shows a command's\n"
    "  -V, --version  show the version\n"
    "\n"
    "Exit status: 0 done or found, 1 nothing found, 2 a usage error, 3 a file that could not\n"
    "be read or written.\n";

constexpr const char* formathelp =
    "  -f, --format FORMAT  list (the default): \"alias, address\" lines of the pairs an IP\n"
    "                       list holds, the bytes as it holds them; tsv: every pair, alias\n"
    "                       TAB address, with \\\\, \\t, \\r and \\n escaped; json: every pair,\n"
    "                       an array of {\"alias\", \"address\"} objects, each byte shown as the\n"
    "                       window shows it (Windows-1252)\n";

constexpr const char* banlisthelp =
    "                       hosts: the host of each address (without its port), each once, in\n"
    "                       the order first found; addip: \"sv addip HOST\" for each of those\n"
    "                       that is an IPv4 address, the game server's filter command for its\n"
    "                       ban configuration (the others are left out and counted)\n";

constexpr const char* escapehelp =
    "      --escape WHEN    auto (the default): on a terminal, list and tsv show each name as\n"
    "                       the window shows it, with control bytes as \\xHH and \\ as \\\\;\n"
    "                       always: so in a pipe too; never: the bytes as they stand\n"
    "  -h, --help           show this help\n";

// Every command that prints pairs prints them safely for a terminal, as --escape chooses.
constexpr OptionRule escapeoption = {"escape", 0, true};

const Command* const commands[] = {&pairscommand,   &mergecommand,  &searchcommand, &linkedcommand,
                                   &historycommand, &forgetcommand, &expirecommand};

// The command of that name; nothing, with the usage problem reported, when there is none.
const Command* commandnamed(const std::string& name) {
    const auto found = std::find_if(std::begin(commands), std::end(commands),
                                    [&](const Command* c) { return name == c->name; });
    if (found == std::end(commands)) {
        usage({}, name.starts_with('-') ? "unknown option '" + name + "'"
                                        : "unknown command '" + name + "'");
        return nullptr;
    }
    return *found;
}

int commandhelp(const Command& command) {
    std::fputs(command.usage, stdout);
    std::fputs(command.about, stdout);
    if (command.filters) {
        std::fputs(filterhelp, stdout);
    }
    if (command.history) {
        std::fputs(historyhelp, stdout);
    }
    std::fputs(command.formats != nullptr ? command.formats : formathelp, stdout);
    if (command.banlists) {
        std::fputs(banlisthelp, stdout);
    }
    std::fputs(escapehelp, stdout);
    return finish(done);
}

// "help" alone is the program's help, "help COMMAND" the command's, as "COMMAND --help" gives it.
int help(std::span<const std::string> words) {
    if (words.empty()) {
        std::fputs(programhelp, stdout);
        return finish(done);
    }
    if (words.size() > 1) {
        return usage({}, "unexpected argument '" + words[1] + "'");
    }
    const Command* const command = commandnamed(words.front());
    return command == nullptr ? usageerror : commandhelp(*command);
}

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
    if (first == "help") {
        return help(words.subspan(1));
    }
    const Command* const command = commandnamed(first);
    if (command == nullptr) {
        return usageerror;
    }
    std::vector<OptionRule> rules(command->options.begin(), command->options.end());
    if (command->filters) {
        rules.insert(rules.end(), std::begin(filteroptions), std::end(filteroptions));
    }
    rules.push_back(escapeoption);
    Arguments arguments;
    if (const std::string problem = parsearguments(words.subspan(1), rules, arguments);
        !problem.empty()) {
        return usage(command->name, problem);
    }
    if (arguments.has("help")) {
        return commandhelp(*command);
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
