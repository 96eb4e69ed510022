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
            if (!rule->takesvalue) {
                if (equals != std::string::npos) {
                    return "option '--" + std::string(name) + "' takes no value";
                }
                arguments.options[std::string(name)].clear();
            } else if (equals != std::string::npos) {
                arguments.options[std::string(name)] = word.substr(equals + 1);
            } else if (i + 1 < words.size()) {
                arguments.options[std::string(name)] = words[++i];
            } else {
                return "option '--" + std::string(name) + "' needs a value";
            }
            continue;
        }
        // One or more letters after a single dash; the first that takes a value takes the rest
        // of the word, or the next word.
        for (std::size_t k = 1; k < word.size(); ++k) {
            const OptionRule* rule = findletter(rules, word[k]);
            if (rule == nullptr) {
                return "unknown option '-" + std::string(1, word[k]) + "'";
            }
            const std::string name(rule->name);
            if (!rule->takesvalue) {
                arguments.options[name].clear();
                continue;
            }
            if (k + 1 < word.size()) {
                arguments.options[name] = word.substr(k + 1);
            } else if (i + 1 < words.size()) {
                arguments.options[name] = words[++i];
            } else {
                return "option '-" + std::string(1, word[k]) + "' needs a value";
            }
            break;
        }
    }
    return {};
}

}  // namespace logutil::cli
