#include "cli/commands.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commandlist.hpp"
#include "cli/formats.hpp"
#include "cli/historyframe.hpp"
#include "cli/messages.hpp"
#include "cli/pairfilter.hpp"

namespace logutil::cli {

namespace {

constexpr const char* programhelpstart =
    "Usage: talvo-logutil-cli COMMAND [OPTION]... [ARGUMENT]...\n"
    "Reads Quake 2 server logs and IP list files, as the Talvo Server Log Utility's window does,\n"
    "with no display.\n"
    "\n"
    "Commands:\n";

// What the program's help lists after its commands.
constexpr const char* programhelpend =
    "  help [COMMAND]            show this help, or a command's\n"
    "\n"
    "A LOG may be - for standard input, and may be compressed with gzip, bzip2, xz or zstd.\n"
    "\n"
    "Options:\n"
    "  -h, --help         show this help; COMMAND --help shows a command's\n"
    "  -V, -v, --version  show the version\n"
    "\n"
    "Exit status: 0 done or found, 1 nothing found, 2 a usage error, 3 a file that could not\n"
    "be read or written.\n";

// The program's help, with a row for each command of the table: its synopsis, then its summary
// in a column of its own, beside a short synopsis and below a long one.
int programhelp() {
    constexpr std::size_t column = 28;
    std::string help = programhelpstart;
    for (const Command* command : commandlist) {
        const std::string synopsis = std::string("  ") + command->synopsis;
        help += synopsis;
        std::string_view summary = command->summary;
        bool first = synopsis.size() < column - 1;
        if (first) {
            help.append(column - synopsis.size(), ' ');
        }
        while (!summary.empty()) {
            const std::size_t end = std::min(summary.find('\n'), summary.size());
            if (!first) {
                help += '\n';
                help.append(column, ' ');
            }
            help += summary.substr(0, end);
            summary.remove_prefix(std::min(end + 1, summary.size()));
            first = false;
        }
        help += '\n';
    }
    help += programhelpend;
    std::fputs(help.c_str(), stdout);
    return finish(done);
}

// The command of that name; nothing, with the usage problem reported, when there is none.
const Command* commandnamed(const std::string& name) {
    const auto found = std::find_if(std::begin(commandlist), std::end(commandlist),
                                    [&](const Command* c) { return name == c->name; });
    if (found == std::end(commandlist)) {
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
        return programhelp();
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
        return programhelp();
    }
    if (first == "--version" || first == "-V" || first == "-v") {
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
