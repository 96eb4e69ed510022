#include "cli/commands.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "cli/arguments.hpp"
#include "cli/inputfile.hpp"
#include "cli/output.hpp"
#include "cli/subnet.hpp"
#include "files/iplistfile.hpp"
#include "files/logreader.hpp"
#include "pairs/combine.hpp"
#include "pairs/search.hpp"
#include "pairs/sortpairs.hpp"
#include "runtime/savefile.hpp"
#include "workspace/messages.hpp"

namespace logutil::cli {

namespace {

constexpr const char* program = "talvo-logutil-cli";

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

struct Command {
    const char* name;
    const char* usage;
    const char* about;
    std::initializer_list<OptionRule> options;
    int (*run)(const Arguments& arguments);
};

int usage(const std::string& command, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\nTry '%s%s%s --help' for more information.\n", program,
                 problem.c_str(), program, command.empty() ? "" : " ", command.c_str());
    return usageerror;
}

void message(const std::string& path, const std::string& text, const std::string& reason = {}) {
    std::fprintf(stderr, "%s: %s%s%s%s%s%s\n", program, path.c_str(), path.empty() ? "" : ": ",
                 text.c_str(), reason.empty() ? "" : " (", reason.c_str(),
                 reason.empty() ? "" : ")");
}

// Results are written as they are made; a failed write (a full disk) must not pass for success.
int finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        message({}, "standard output could not be written");
        return fileerror;
    }
    return status;
}

std::optional<Format> format(const Arguments& arguments, const std::string& command) {
    const std::string name = arguments.has("format") ? arguments.value("format") : "list";
    const auto chosen = formatnamed(name);
    if (!chosen) {
        usage(command, "unknown format '" + name + "': list, tsv or json");
    }
    return chosen;
}

bool readlog(const std::string& name, DistinctPairs& pairs) {
    const std::string shown = name == "-" ? "standard input" : name;
    InputFile file;
    if (!file.open(name, Input::log)) {
        message(shown, messages::logfilenotopened, file.problem());
        return false;
    }
    LineReader reader(file.source());
    try {
        readlogpairs(reader, pairs);
    } catch (const std::bad_alloc&) {
        // A line longer than memory holds (a log with no line ends at all, say).
        message(shown, messages::logfilenotopened, "not enough memory");
        return false;
    }
    if (reader.failed()) {
        message(shown, messages::logfilenotopened, file.problem());
        return false;
    }
    return true;
}

bool readlogs(const std::vector<std::string>& names, PairList& logged) {
    DistinctPairs pairs;
    for (const std::string& name : names) {
        if (!readlog(name, pairs)) {
            return false;
        }
    }
    logged = loggedvalues(pairs);
    return true;
}

// A missing list reads as an empty one when missingisempty, for a merge that creates it.
bool readlist(const std::string& path, bool missingisempty, PairList& list) {
    std::error_code error;
    if (missingisempty && !std::filesystem::exists(path, error) && !error) {
        list = PairList();
        return true;
    }
    InputFile file;
    if (!file.open(path, Input::list)) {
        message(path, messages::listfilenotopened, file.problem());
        return false;
    }
    LineReader reader(file.source());
    try {
        list = readiplist(reader);
    } catch (const std::bad_alloc&) {
        message(path, messages::listfilenotopened, "not enough memory");
        return false;
    }
    if (reader.failed()) {
        message(path, messages::listfilenotopened, file.problem());
        return false;
    }
    return true;
}

bool complete(const PairList& pairs, std::int32_t i) {
    return !pairs.aliases[i].empty() && !pairs.addresses[i].empty();
}

std::int32_t completecount(const PairList& pairs) {
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        count += complete(pairs, i) ? 1 : 0;
    }
    return count;
}

// The pairs with both texts of after that before lacks; both are ordered by alias and then by
// address, and before's pairs are all in after.
PairList added(const PairList& after, const PairList& before) {
    PairList pairs;
    std::int32_t j = 0;
    for (std::int32_t i = 0; i < after.count; ++i) {
        const auto key = [](const PairList& p, std::int32_t k) {
            return std::pair<std::string_view, std::string_view>(p.aliases[k], p.addresses[k]);
        };
        while (j < before.count && key(before, j) < key(after, i)) {
            ++j;
        }
        if (complete(after, i) && (j == before.count || key(before, j) != key(after, i))) {
            pairs.aliases.push_back(after.aliases[i]);
            pairs.addresses.push_back(after.addresses[i]);
        }
    }
    pairs.count = slotcount(pairs.aliases);
    return pairs;
}

int pairs(const Arguments& arguments) {
    const auto chosen = format(arguments, "pairs");
    if (!chosen) {
        return usageerror;
    }
    if (arguments.operands.empty()) {
        return usage("pairs", "no LOG given");
    }
    PairList logged;
    if (!readlogs(arguments.operands, logged)) {
        return fileerror;
    }
    writepairs(stdout, *chosen, logged);
    return finish(logged.count > 0 ? done : nothingfound);
}

int merge(const Arguments& arguments) {
    const auto chosen = format(arguments, "merge");
    if (!chosen) {
        return usageerror;
    }
    const std::string path = arguments.value("list");
    if (path.empty()) {
        return usage("merge", "no IP list given (--list FILE)");
    }
    if (arguments.operands.empty()) {
        return usage("merge", "no LOG given");
    }
    // The list file must never take the place of a server log it is made from.
    for (const std::string& log : arguments.operands) {
        if (log != "-" && samefile(path, log)) {
            message(path, messages::samepath);
            return usageerror;
        }
    }
    PairList logged;
    PairList list;
    if (!readlogs(arguments.operands, logged) || !readlist(path, true, list)) {
        return fileerror;
    }
    const PairList result = combined(logged, list);
    const PairList before = combined({}, list);
    const PairList fresh = added(result, before);
    if (const std::int32_t dropped = list.count - completecount(list); dropped > 0) {
        message(path, std::to_string(dropped) +
                          " entries have no alias or no address and are left out of the list");
    }
    if (arguments.has("dry-run")) {
        writepairs(stdout, *chosen, fresh);
        return finish(fresh.count > 0 ? done : nothingfound);
    }
    if (!replacefile(path, iplistrecords(result))) {
        message(path, messages::listfilenotwritten);
        return fileerror;
    }
    const std::int32_t had = completecount(before);
    const std::int32_t has = completecount(result);
    if (*chosen == Format::json) {
        std::printf("{\"before\": %d, \"after\": %d, \"new\": %d}\n", had, has, fresh.count);
    } else {
        std::printf("%s: %d pairs before, %d after, %d new\n", path.c_str(), had, has, fresh.count);
    }
    return finish(done);
}

int search(const Arguments& arguments) {
    const auto chosen = format(arguments, "search");
    if (!chosen) {
        return usageerror;
    }
    const std::string path = arguments.value("list");
    if (path.empty()) {
        return usage("search", "no IP list given (--list FILE)");
    }
    if (!arguments.operands.empty()) {
        return usage("search", "unexpected argument '" + arguments.operands.front() + "'");
    }
    const int modes = (arguments.has("ip") ? 1 : 0) + (arguments.has("alias") ? 1 : 0) +
                      (arguments.has("subnet") ? 1 : 0);
    if (modes != 1) {
        return usage("search", "give one of --ip, --alias and --subnet");
    }
    std::optional<SearchMode> mode;
    std::optional<Subnet> subnet;
    std::string entry;
    if (arguments.has("subnet")) {
        entry = arguments.value("subnet");
        std::string problem;
        subnet = Subnet::parse(entry, problem);
        if (!subnet) {
            return usage("search", problem);
        }
    } else {
        mode = arguments.has("ip") ? SearchMode::byaddress : SearchMode::byalias;
        entry = arguments.value(arguments.has("ip") ? "ip" : "alias");
        if (!acceptsentry(*mode, entry)) {
            return usage("search", *mode == SearchMode::byaddress ? messages::addressrefusal
                                                                  : messages::aliasrefusal);
        }
    }
    PairList list;
    if (!readlist(path, false, list)) {
        return fileerror;
    }
    PairList found;
    if (mode) {
        found = search(list, *mode, entry);
    } else {
        for (std::int32_t j = 0; j < list.count; ++j) {
            if (subnet->contains(list.addresses[j])) {
                found.aliases.push_back(list.aliases[j]);
                found.addresses.push_back(list.addresses[j]);
            }
        }
        found.count = slotcount(found.aliases);
        sortpairs(found.addresses, 0, found.count - 1, found.aliases);
    }
    writepairs(stdout, *chosen, found);
    if (found.count == 0) {
        message({}, messages::notfound(entry));
        return finish(nothingfound);
    }
    return finish(done);
}

const Command commands[] = {
    {"pairs",
     "Usage: talvo-logutil-cli pairs [OPTION]... LOG...\n",
     "Prints the distinct alias and address pairs of the server logs together, ordered by alias\n"
     "and then by address as Load Log File orders them. A LOG may be - for standard input, and\n"
     "may be compressed with gzip.\n",
     {{"format", 'f', true}, {"help", 'h', false}},
     pairs},
    {"merge",
     "Usage: talvo-logutil-cli merge --list FILE [OPTION]... LOG...\n",
     "Adds the pairs of the server logs to the IP list FILE and writes it as Over-Write Values\n"
     "to IP List writes it after Add IP List to Logged Values: ordered, without repeats, one\n"
     "\"alias, address\" line ended by CR LF a pair that has both. A missing FILE is created. The\n"
     "new list takes the old one's place only once it is complete, so on any failure FILE stays\n"
     "as it was; a LOG is never written over. Prints how many pairs the list had, has now, and\n"
     "how many are new. A LOG may be - for standard input, and may be compressed with gzip.\n"
     "\n"
     "  -l, --list FILE      the IP list\n"
     "  -n, --dry-run        print the new pairs only, and change nothing\n",
     {{"list", 'l', true}, {"dry-run", 'n', false}, {"format", 'f', true}, {"help", 'h', false}},
     merge},
    {"search",
     "Usage: talvo-logutil-cli search --list FILE (--ip TEXT | --alias TEXT | --subnet "
     "NETWORK) [OPTION]...\n",
     "Prints the pairs of the IP list FILE that match, as Search IP List finds and orders them.\n"
     "\n"
     "  -l, --list FILE      the IP list\n"
     "  -i, --ip TEXT        addresses that begin with TEXT (at most 15 characters, with a full\n"
     "                       stop), ordered by address: 10.1 also finds 10.10.0.1\n"
     "  -a, --alias TEXT     aliases that hold TEXT (1 to 15 characters, case counts), ordered\n"
     "                       by alias\n"
     "  -s, --subnet NETWORK addresses inside an IPv4 network, 10.1.0.0/16 or 10.1 (whole\n"
     "                       octets, so never 10.100.0.1), ordered by address; addresses that\n"
     "                       are not dotted quads never match\n",
     {{"list", 'l', true},
      {"ip", 'i', true},
      {"alias", 'a', true},
      {"subnet", 's', true},
      {"format", 'f', true},
      {"help", 'h', false}},
     search},
};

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
    const auto command = std::find_if(std::begin(commands), std::end(commands),
                                      [&](const Command& c) { return first == c.name; });
    if (command == std::end(commands)) {
        return usage({}, first.starts_with('-') ? "unknown option '" + first + "'"
                                                : "unknown command '" + first + "'");
    }
    Arguments arguments;
    const std::vector<OptionRule> rules(command->options);
    if (const std::string problem = parsearguments(words.subspan(1), rules, arguments);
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
