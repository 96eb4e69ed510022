#pragma once

#include <span>
#include <string>

#include "cli/command.hpp"

namespace logutil::cli {

// Runs the program on its arguments (without the program's name) and gives its exit status.
// Results go to standard output, messages to standard error.
int run(std::span<const std::string> words);

}  // namespace logutil::cli
