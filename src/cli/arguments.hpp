#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace logutil::cli {

// An option a command takes: its long name (without the dashes), a letter for the short form or
// 0 for none, whether it takes a value, and whether it may be given more than once, each value
// kept. An option with a value given twice otherwise is a usage error: "--list a --list b" must
// not write b without a word.
struct OptionRule {
    std::string_view name;
    char letter;
    bool takesvalue;
    bool repeats = false;
};

// The options given, by long name (a flag has the empty value), and the operands in the order
// given.
struct Arguments {
    std::map<std::string, std::string, std::less<>> options;
    std::vector<std::string> operands;
    // Every value of every option, in the order given, for an option that may be given often.
    std::vector<std::pair<std::string, std::string>> given;

    bool has(std::string_view name) const { return options.find(name) != options.end(); }
    std::string value(std::string_view name) const {
        const auto it = options.find(name);
        return it == options.end() ? std::string() : it->second;
    }
    // Every value the option was given, in order.
    std::vector<std::string> values(std::string_view name) const {
        std::vector<std::string> all;
        for (const auto& [option, value] : given) {
            if (option == name) {
                all.push_back(value);
            }
        }
        return all;
    }
    void set(const std::string& name, std::string value) {
        given.emplace_back(name, value);
        options[name] = std::move(value);
    }
};

// Reads words in the usual way of Unix commands: "--name=value", "--name value", "-x value",
// "-xvalue", flags grouped as "-ab"; options and operands in any order; "--" ends the options,
// and "-" alone is an operand. A next word that is one of the command's own long options is no
// value but a forgotten one. The empty text when all is well, otherwise what is wrong.
std::string parsearguments(std::span<const std::string> words, std::span<const OptionRule> rules,
                           Arguments& arguments);

}  // namespace logutil::cli
