#pragma once

#include <span>
#include <string>

namespace logutil::cli {

// Exit statuses of the program.
enum Status { done = 0, nothingfound = 1, usageerror = 2, fileerror = 3 };

// Runs the program on its arguments (without the program's name) and gives its exit status.
// Results go to standard output, messages to standard error.
int run(std::span<const std::string> words);

}  // namespace logutil::cli
