#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cli/arguments.hpp"
#include "cli/output.hpp"
#include "pairs/pairlist.hpp"

// The options every command takes for how it prints its pairs.
namespace logutil::cli {

inline constexpr OptionRule escapeoption = {"escape", 0, true};

// The help of --format for the pairs, of the ban lists' formats where a command takes them,
// and of --escape, with which every command's help ends.
extern const char* const formathelp;
extern const char* const banlisthelp;
extern const char* const escapehelp;

// The output format the arguments choose, list when none; nothing, with the usage problem
// reported, for an unknown one. The ban lists, hosts and addip, only where banlists says so.
std::optional<Format> format(const Arguments& arguments, std::string_view command,
                             bool banlists = false);

// Writes what a command found on standard output in the format: the pairs (with the hop of each,
// when given), or for a ban list their hosts, the hosts addip leaves out counted on standard
// error. The pairs are made into text on up to jobs threads.
void printfound(Format format, Escape escape, const PairList& pairs,
                std::span<const std::int32_t> hops = {}, unsigned jobs = 1);

// Whether names are escaped for a terminal, as --escape (auto, always or never) chooses; every
// command takes the option. Nothing, with the usage problem reported, for an unknown value.
std::optional<Escape> escaping(const Arguments& arguments, std::string_view command);

}  // namespace logutil::cli
