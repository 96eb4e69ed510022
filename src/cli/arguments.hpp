#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace logutil::cli {

// An option a command takes: its long name (without the dashes), a letter for the short form or
// 0 for none, and whether it takes a value.
struct OptionRule {
    std::string_view name;
    char letter;
    bool takesvalue;
};

// The options given, by long name (a flag has the empty value; an option given twice keeps the
// last value), and the operands in the order given.
struct Arguments {
    std::map<std::string, std::string, std::less<>> options;
    std::vector<std::string> operands;

    bool has(std::string_view name) const { return options.find(name) != options.end(); }
    std::string value(std::string_view name) const {
        const auto it = options.find(name);
        return it == options.end() ? std::string() : it->second;
    }
};

// Reads words in the usual way of Unix commands: "--name=value", "--name value", "-x value",
// "-xvalue", flags grouped as "-ab"; options and operands in any order; "--" ends the options,
// and "-" alone is an operand. A next word that is one of the command's own long options is no
// value but a forgotten one. The empty text when all is well, otherwise what is wrong.
std::string parsearguments(std::span<const std::string> words, std::span<const OptionRule> rules,
                           Arguments& arguments);

}  // namespace logutil::cli
