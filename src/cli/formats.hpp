#pragma once

#include <optional>
#include <string_view>

#include "cli/arguments.hpp"
#include "cli/output.hpp"

// The options every command takes for how it prints its pairs.
namespace logutil::cli {

inline constexpr OptionRule escapeoption = {"escape", 0, true};

// The help of --format and --escape, which every command's help ends with.
extern const char* const formathelp;

// The output format the arguments choose, list when none; nothing, with the usage problem
// reported, for an unknown one.
std::optional<Format> format(const Arguments& arguments, std::string_view command);

// Whether names are escaped for a terminal, as --escape (auto, always or never) chooses; every
// command takes the option. Nothing, with the usage problem reported, for an unknown value.
std::optional<Escape> escaping(const Arguments& arguments, std::string_view command);

}  // namespace logutil::cli
