/*
 * Passes the arguments after the program name to run and returns its result.
 */
#include <string>
#include <vector>

#include "cli/commands.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    return logutil::cli::run(words);
}
