#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/arguments.hpp"

// Options that several commands take, and how their values are read.
namespace logutil::cli {

// The option that sets how many threads read the logs, and the most it may ask for.
inline constexpr OptionRule jobsoption = {"jobs", 'j', true};
inline constexpr unsigned mostjobs = 256;

// The option of the commands that find pairs, for a script that asks only whether any is found:
// nothing is printed of what is found, nor a note that nothing is, and the status tells.
inline constexpr OptionRule statusonlyoption = {"quiet", 'q', false};

// The number of threads the arguments ask for, the default when none; nothing, with the usage
// problem reported, for a number that is not one from 1 to mostjobs.
std::optional<unsigned> jobs(const Arguments& arguments, std::string_view command);

// The IP list file the arguments name with --list; nothing, with the usage problem reported, when
// there is none, or when it is "-": standard input can be neither searched again nor written.
std::optional<std::string> listpath(const Arguments& arguments, std::string_view command);

// The seconds --wait gives, the default when none; nothing, with the usage problem reported, for
// a text that is not a number of seconds from 0 to a day.
std::optional<std::int64_t> waitseconds(const Arguments& arguments, std::string_view command);

// A count option's value, left as it is when the option is not given: a decimal number from 0 up,
// all of the word; false, with the usage problem reported, for any other word.
bool countvalue(const Arguments& arguments, std::string_view command, std::string_view name,
                std::optional<std::int32_t>& count);

}  // namespace logutil::cli
