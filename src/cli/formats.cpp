#include "cli/formats.hpp"

#include <string>

#include "cli/messages.hpp"

namespace logutil::cli {

const char* const formathelp =
    "  -f, --format FORMAT  list (the default): \"alias, address\" lines of the pairs an IP\n"
    "                       list holds, the bytes as it holds them; tsv: every pair, alias\n"
    "                       TAB address, with \\\\, \\t, \\r and \\n escaped; json: every pair,\n"
    "                       an array of {\"alias\", \"address\"} objects, each byte shown as the\n"
    "                       window shows it (Windows-1252)\n"
    "      --escape WHEN    auto (the default): on a terminal, list and tsv show each name as\n"
    "                       the window shows it, with control bytes as \\xHH and \\ as \\\\;\n"
    "                       always: so in a pipe too; never: the bytes as they stand\n"
    "  -h, --help           show this help\n";

std::optional<Format> format(const Arguments& arguments, std::string_view command) {
    const std::string name = arguments.has("format") ? arguments.value("format") : "list";
    const auto chosen = formatnamed(name);
    if (!chosen) {
        usage(command, "unknown format '" + name + "': list, tsv or json");
    }
    return chosen;
}

std::optional<Escape> escaping(const Arguments& arguments, std::string_view command) {
    const std::string name = arguments.has("escape") ? arguments.value("escape") : "auto";
    const auto chosen = escapenamed(name);
    if (!chosen) {
        usage(command, "unknown --escape '" + name + "': auto, always or never");
    }
    return chosen;
}

}  // namespace logutil::cli
