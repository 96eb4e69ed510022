/*
 * Reads option values as whole words within a range, and reports a bad one through usage before
 * giving up. An option that is not given is no error: the caller gets a default, or keeps the
 * value it had. The functions that return an optional give nothing only after reporting, so a
 * caller just has to end with the usage status.
 */
#include "cli/options.hpp"

#include <charconv>
#include <system_error>

#include "cli/messages.hpp"
#include "runtime/parallel.hpp"

namespace logutil::cli {

namespace {

// Nightly merges of several servers start at the same minute: each waits its turn this long.
constexpr std::int64_t defaultwait = 600;
constexpr std::int64_t mostwait = 24 * 60 * 60;

}  // namespace

std::optional<unsigned> jobs(const Arguments& arguments, std::string_view command) {
    if (!arguments.has("jobs")) {
        return defaultjobs();
    }
    const std::string text = arguments.value("jobs");
    unsigned count = 0;
    // from_chars stops at the first character that is no digit and skips no blanks, so "8x" leaves
    // end short of the text's end and is refused. "300" parses but is above mostjobs; a number too
    // big for unsigned comes back as an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size() || count < 1 || count > mostjobs) {
        usage(command, "--jobs takes a number of threads from 1 to " + std::to_string(mostjobs) +
                           ", not '" + text + "'");
        return std::nullopt;
    }
    return count;
}

std::optional<std::string> listpath(const Arguments& arguments, std::string_view command) {
    const std::string path = arguments.value("list");
    if (path.empty()) {
        usage(command, "no IP list given (--list FILE)");
        return std::nullopt;
    }
    if (path == "-") {
        usage(command, "the IP list must be a file, not standard input (--list -)");
        return std::nullopt;
    }
    return path;
}

std::optional<std::int64_t> waitseconds(const Arguments& arguments, std::string_view command) {
    if (!arguments.has("wait")) {
        return defaultwait;
    }
    const std::string text = arguments.value("wait");
    // A minus sign does parse here, so "-5" is refused by the range check. The limits themselves
    // are allowed: 0 and 86400 pass, 86401 does not.
    std::int64_t seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0 ||
        seconds > mostwait) {
        usage(command, "--wait takes a number of seconds from 0 to " + std::to_string(mostwait) +
                           ", not '" + text + "'");
        return std::nullopt;
    }
    return seconds;
}

// True means that there is no problem, not that the option was given; count is written only after
// the whole word has passed.
bool countvalue(const Arguments& arguments, std::string_view command, std::string_view name,
                std::optional<std::int32_t>& count) {
    if (!arguments.has(name)) {
        return true;
    }
    const std::string word = arguments.value(name);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The empty test must come before front(), which needs a character. The sign is looked for in
    // the text because "-0" would parse to 0 and pass as a value.
    if (word.empty() || word.front() == '-' || error != std::errc() ||
        end != word.data() + word.size()) {
        usage(command, "--" + std::string(name) + " takes a number from 0 up, not '" + word + "'");
        return false;
    }
    count = value;
    return true;
}

}  // namespace logutil::cli
