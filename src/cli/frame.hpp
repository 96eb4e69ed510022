#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.hpp"
#include "cli/output.hpp"
#include "pairs/pairlist.hpp"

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
};

// Reports a usage problem of the command (none for the program itself) and gives the status.
int usage(std::string_view command, const std::string& problem);

// Writes a message on standard error: the program's name, the file it is about (if any), the
// text, and the reason in brackets (if any).
void message(const std::string& path, const std::string& text, const std::string& reason = {});

// Results are written as they are made; a failed write (a full disk) must not pass for success,
// so every command ends with the status this gives.
int finish(int status);

// The output format the arguments choose, list when none; nothing, with the usage problem
// reported, for an unknown one.
std::optional<Format> format(const Arguments& arguments, std::string_view command);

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
// many threads, to the same values.
bool readlogs(const std::vector<std::string>& names, PairList& logged, unsigned jobs = 1,
              std::uint64_t rangesize = logrange);

// Reads an IP list; a missing list reads as an empty one when missingisempty, for a merge that
// creates it. False, with the problem reported, when it cannot be read.
bool readlist(const std::string& path, bool missingisempty, PairList& list);

}  // namespace logutil::cli
