/*
 * Turns the --format and --escape arguments into checked values and sends found pairs to the
 * writer that fits the format. format and escaping report a bad value through usage and give
 * nothing, so a caller must test the result before handing it to printfound. The help texts name
 * the values these checks accept, so the two have to change together.
 */
#include "cli/formats.hpp"

#include <cstdio>
#include <string>

#include "cli/messages.hpp"

namespace logutil::cli {

const char* const formathelp =
    "  -f, --format FORMAT  list (the default): \"alias, address\" lines of the pairs an IP\n"
    "                       list holds, the bytes as it holds them; tsv: every pair, alias\n"
    "                       TAB address, with \\\\, \\t, \\r and \\n escaped; json: every pair,\n"
    "                       an array of {\"alias\", \"address\"} objects, each byte shown as the\n"
    "                       window shows it (Windows-1252)\n";

// Carries on the --format entry of formathelp, so it names no option and keeps the same indent.
const char* const banlisthelp =
    "                       hosts: the host of each address (without its port), each once, in\n"
    "                       the order first found; addip: \"sv addip HOST\" for each of those\n"
    "                       that is an IPv4 address, the game server's filter command for its\n"
    "                       ban configuration (the others are left out and counted)\n";

const char* const escapehelp =
    "      --escape WHEN    auto (the default): on a terminal, list and tsv show each name as\n"
    "                       the window shows it, with control bytes as \\xHH and \\ as \\\\;\n"
    "                       always: so in a pipe too; never: the bytes as they stand\n"
    "  -h, --help           show this help\n";

std::optional<Format> format(const Arguments& arguments, std::string_view command, bool banlists) {
    const std::string name = arguments.has("format") ? arguments.value("format") : "list";
    auto chosen = formatnamed(name);
    // A ban list name asked of a command without them is dropped here, to be reported like an
    // unknown one: hosts gives "unknown format 'hosts': list, tsv or json".
    if (!banlists && (chosen == Format::hosts || chosen == Format::addip)) {
        chosen.reset();
    }
    if (!chosen) {
        usage(command, "unknown format '" + name + "': list, tsv" +
                           (banlists ? ", json, hosts or addip" : " or json"));
    }
    return chosen;
}

void printfound(Format format, Escape escape, const PairList& pairs,
                std::span<const std::int32_t> hops, unsigned jobs) {
    // hops and jobs serve the pair formats alone; a ban list ignores both.
    if (format != Format::hosts && format != Format::addip) {
        writepairs(stdout, format, pairs, escape, hops, jobs);
        return;
    }
    std::int64_t leftout = 0;
    writehosts(stdout, format, pairs, escape, leftout);
    if (leftout > 0) {
        // The empty path leaves out the file part: "talvo-logutil-cli: 2 hosts left out: not an
        // IPv4 address".
        message({}, counted(leftout, "host", "hosts") + " left out: not an IPv4 address");
    }
}

std::optional<Escape> escaping(const Arguments& arguments, std::string_view command) {
    const std::string name = arguments.has("escape") ? arguments.value("escape") : "auto";
    // No terminal is looked at here: auto is passed on as a choice like the others.
    const auto chosen = escapenamed(name);
    if (!chosen) {
        usage(command, "unknown --escape '" + name + "': auto, always or never");
    }
    return chosen;
}

}  // namespace logutil::cli
