#pragma once

#include <span>

#include "cli/arguments.hpp"

namespace logutil::cli {

inline constexpr const char* program = "talvo-logutil-cli";

// Exit statuses of the program.
enum Status { done = 0, nothingfound = 1, usageerror = 2, fileerror = 3 };

// A command of the program: one file defines each, and one row of the table in commandlist.hpp
// makes it known, to the program's help too.
struct Command {
    const char* name;
    // What the program's help lists for it: the command with its operands ("pairs LOG..."),
    // and a line or two of what it does.
    const char* synopsis;
    const char* summary;
    // Its own help: the usage line and the text that follows it.
    const char* usage;
    const char* about;
    std::span<const OptionRule> options;
    // Does the command with the arguments given, and gives the exit status.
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

}  // namespace logutil::cli
