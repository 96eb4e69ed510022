#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.hpp"
#include "cli/output.hpp"
#include "cli/subnet.hpp"
#include "pairs/pairlist.hpp"
#include "pairs/search.hpp"

// What every command of the command line program shares: how it is described, how it reports,
// and how it reads the files it is given.
namespace logutil::cli {

inline constexpr const char* program = "talvo-logutil-cli";

// A command: its name, its usage line and help text, the options it takes, and what it does with
// them, giving the exit status.
struct Command {
    const char* name;
    const char* usage;
    const char* about;
    std::span<const OptionRule> options;
    int (*run)(const Arguments& arguments);
    // Whether the command also takes the pair filter's options, --ip, --alias and --subnet.
    bool filters = false;
    // Whether --format also takes the ban lists, hosts and addip.
    bool banlists = false;
    // The help of --format when the command's formats are not those of the pairs.
    const char* formats = nullptr;
    // Whether its help tells of --history.
    bool history = false;
};

// Reports a usage problem of the command (none for the program itself) and gives the status.
int usage(std::string_view command, const std::string& problem);

// Writes a message on standard error, in the program's one style, lower-case:
// "talvo-logutil-cli: FILE: what happened (the system's reason)", the file and the reason only
// when there are any. Control bytes of the path and the texts are written as \xHH, so that no
// name reaches a terminal raw.
void message(const std::string& path, const std::string& text, const std::string& reason = {});

// The text with its control bytes written as \xHH, as messages show paths and names.
std::string printable(std::string_view text);

// The name a file given on the command line goes by in messages: "standard input" for "-".
std::string shownname(const std::string& name);

// A count with its noun, singular for one: "1 pair", "2 pairs".
std::string counted(std::int64_t count, std::string_view one, std::string_view many);

// Results are written as they are made; a failed write (a full disk) must not pass for success,
// so every command ends with the status this gives.
int finish(int status);

// The output format the arguments choose, list when none; nothing, with the usage problem
// reported, for an unknown one. The ban lists, hosts and addip, only where banlists says so.
std::optional<Format> format(const Arguments& arguments, std::string_view command,
                             bool banlists = false);

// Writes what a command found on standard output in the format: the pairs (with the hop of each,
// when given), or for a ban list their hosts, the hosts addip leaves out counted on standard
// error.
void printfound(Format format, Escape escape, const PairList& pairs,
                std::span<const std::int32_t> hops = {});

// Whether names are escaped for a terminal, as --escape (auto, always or never) chooses; every
// command takes the option. Nothing, with the usage problem reported, for an unknown value.
std::optional<Escape> escaping(const Arguments& arguments, std::string_view command);

// The option that sets how many threads read the logs, and the most it may ask for.
inline constexpr OptionRule jobsoption = {"jobs", 'j', true};
inline constexpr unsigned mostjobs = 256;

// The number of threads the arguments ask for, the default when none; nothing, with the usage
// problem reported, for a number that is not one from 1 to mostjobs.
std::optional<unsigned> jobs(const Arguments& arguments, std::string_view command);

// A log is cut into ranges read at once only where each is at least this long.
inline constexpr std::uint64_t logrange = std::uint64_t{8} << 20;

// Reads the server logs ("-" for standard input) into their logged values, as Load Log File
// orders them; false, with the problem reported, when one cannot be read. With more than one
// job, the logs, and ranges of rangesize bytes or more of a big one, are read at once on that
// many threads, to the same values. A log that holds bytes but not one connect line is warned
// of.
bool readlogs(const std::vector<std::string>& names, PairList& logged, unsigned jobs = 1,
              std::uint64_t rangesize = logrange);

// Reads an IP list; a missing list reads as an empty one when missingisempty, for a merge that
// creates it. False, with the problem reported, when it cannot be read.
bool readlist(const std::string& path, bool missingisempty, PairList& list);

// Reads the entries of the lines of an IP list that hold text, which are all a search for text
// can find (see readiplistholding); false, with the problem reported, when it cannot be read.
bool readlistholding(const std::string& path, std::string_view text, PairList& list);

// The IP list file the arguments name with --list; nothing, with the usage problem reported, when
// there is none, or when it is "-": standard input can be neither searched again nor written.
std::optional<std::string> listpath(const Arguments& arguments, std::string_view command);

// The options of the pair filter, and their help.
inline constexpr OptionRule filteroptions[] = {
    {"ip", 'i', true}, {"alias", 'a', true}, {"subnet", 's', true}};
extern const char* const filterhelp;

// The pairs whose address begins with a text (--ip), whose alias holds a text (--alias), or whose
// address's host is inside an IPv4 network (--subnet), found and ordered as Search IP List finds
// and orders them: by alias for --alias, by address otherwise.
struct PairFilter {
    std::optional<SearchMode> mode;  // none for a subnet
    std::optional<Subnet> subnet;
    std::string entry;  // as given
};

// The filter the arguments give, none when they give none of its options. False, with the usage
// problem reported, when they give more than one, or an entry the window's search refuses.
bool pairfilter(const Arguments& arguments, std::string_view command,
                std::optional<PairFilter>& filter);

// The pairs the filter finds among pairs, each as often as it stands there, in the filter's order.
PairList filtered(const PairList& pairs, const PairFilter& filter);

}  // namespace logutil::cli
