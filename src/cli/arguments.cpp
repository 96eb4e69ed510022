#include "cli/arguments.hpp"

#include <algorithm>

namespace logutil::cli {

namespace {

const OptionRule* findlong(std::span<const OptionRule> rules, std::string_view name) {
    const auto it = std::find_if(rules.begin(), rules.end(),
                                 [&](const OptionRule& rule) { return rule.name == name; });
    return it == rules.end() ? nullptr : &*it;
}

const OptionRule* findletter(std::span<const OptionRule> rules, char letter) {
    const auto it = std::find_if(rules.begin(), rules.end(),
                                 [&](const OptionRule& rule) { return rule.letter == letter; });
    return it == rules.end() ? nullptr : &*it;
}

// A word taken as the next option's value that is one of the command's own long options, with or
// without "=value", is a forgotten value: "merge --list --dry-run x.log" must not write to a list
// named "--dry-run".
std::string optionnamed(std::span<const OptionRule> rules, std::string_view word) {
    if (!word.starts_with("--")) {
        return {};
    }
    const std::size_t equals = word.find('=');
    const std::string_view name =
        word.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
    return findlong(rules, name) == nullptr ? std::string() : std::string(name);
}

// What is wrong with taking the word after words[i] as the value of the option shown so, if
// anything.
std::string nextvalueproblem(std::span<const std::string> words, std::span<const OptionRule> rules,
                             std::size_t i, const std::string& shown) {
    if (i + 1 >= words.size()) {
        return "option '" + shown + "' needs a value";
    }
    if (const std::string other = optionnamed(rules, words[i + 1]); !other.empty()) {
        return "option '" + shown + "' needs a value, not the option '--" + other + "'";
    }
    return {};
}

// The problem of a second value of an option that takes one.
std::string repeated(const OptionRule& rule, const Arguments& arguments) {
    if (rule.takesvalue && !rule.repeats && arguments.has(rule.name)) {
        return "option '--" + std::string(rule.name) + "' is given more than once";
    }
    return {};
}

}  // namespace

std::string parsearguments(std::span<const std::string> words, std::span<const OptionRule> rules,
                           Arguments& arguments) {
    bool optionsended = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsended || word == "-" || !word.starts_with('-')) {
            arguments.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsended = true;
            continue;
        }
        if (word.starts_with("--")) {
            const std::size_t equals = word.find('=');
            const std::string_view name = std::string_view(word).substr(
                2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionRule* rule = findlong(rules, name);
            if (rule == nullptr) {
                return "unknown option '--" + std::string(name) + "'";
            }
            if (std::string problem = repeated(*rule, arguments); !problem.empty()) {
                return problem;
            }
            if (!rule->takesvalue) {
                if (equals != std::string::npos) {
                    return "option '--" + std::string(name) + "' takes no value";
                }
                arguments.set(std::string(name), {});
            } else if (equals != std::string::npos) {
                arguments.set(std::string(name), word.substr(equals + 1));
            } else if (std::string problem =
                           nextvalueproblem(words, rules, i, "--" + std::string(name));
                       problem.empty()) {
                arguments.set(std::string(name), words[++i]);
            } else {
                return problem;
            }
            continue;
        }
        // One or more letters after a single dash; the first that takes a value takes the rest
        // of the word, or the next word.
        for (std::size_t k = 1; k < word.size(); ++k) {
            // Built in place: GCC 12 at -O3 takes "-" + std::string(1, c) for an overlapping copy.
            const std::string letter{'-', word[k]};
            const OptionRule* rule = findletter(rules, word[k]);
            if (rule == nullptr) {
                return "unknown option '" + letter + "'";
            }
            if (std::string problem = repeated(*rule, arguments); !problem.empty()) {
                return problem;
            }
            const std::string name(rule->name);
            if (!rule->takesvalue) {
                arguments.set(name, {});
                continue;
            }
            if (k + 1 < word.size()) {
                arguments.set(name, word.substr(k + 1));
            } else if (std::string problem = nextvalueproblem(words, rules, i, letter);
                       problem.empty()) {
                arguments.set(name, words[++i]);
            } else {
                return problem;
            }
            break;
        }
    }
    return {};
}

}  // namespace logutil::cli
