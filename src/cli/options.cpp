#include "cli/options.hpp"

#include <charconv>
#include <system_error>

#include "cli/messages.hpp"
#include "runtime/parallel.hpp"

namespace logutil::cli {

std::optional<unsigned> jobs(const Arguments& arguments, std::string_view command) {
    if (!arguments.has("jobs")) {
        return defaultjobs();
    }
    const std::string text = arguments.value("jobs");
    unsigned count = 0;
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

}  // namespace logutil::cli
