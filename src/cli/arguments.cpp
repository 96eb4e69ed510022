#include "cli/arguments.hpp"

#include <algorithm>

namespace logutil::cli {

namespace {

const OptionSpec* findlong(std::span<const OptionSpec> specs, std::string_view name) {
    const auto it = std::find_if(specs.begin(), specs.end(),
                                 [&](const OptionSpec& spec) { return spec.name == name; });
    return it == specs.end() ? nullptr : &*it;
}

const OptionSpec* findletter(std::span<const OptionSpec> specs, char letter) {
    const auto it = std::find_if(specs.begin(), specs.end(),
                                 [&](const OptionSpec& spec) { return spec.letter == letter; });
    return it == specs.end() ? nullptr : &*it;
}

}  // namespace

std::string parsearguments(std::span<const std::string> words, std::span<const OptionSpec> specs,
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
            const OptionSpec* spec = findlong(specs, name);
            if (spec == nullptr) {
                return "unknown option '--" + std::string(name) + "'";
            }
            if (!spec->takesvalue) {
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
            const OptionSpec* spec = findletter(specs, word[k]);
            if (spec == nullptr) {
                return "unknown option '-" + std::string(1, word[k]) + "'";
            }
            const std::string name(spec->name);
            if (!spec->takesvalue) {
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
