/*
 * Reads server logs into one list of distinct pairs, narrows it when a filter is given, prints it,
 * and tells by the exit status whether a pair was left. The arguments are checked before the first
 * log is read, so a usage error costs no reading. The Command at the end ties the function to its
 * name, options and help.
 */
#include <optional>

#include "cli/commandlist.hpp"
#include "cli/formats.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/pairfilter.hpp"
#include "cli/readfiles.hpp"

namespace logutil::cli {

namespace {

int pairs(const Arguments& arguments) {
    const auto chosen = format(arguments, "pairs", true);
    const auto escape = escaping(arguments, "pairs");
    if (!chosen || !escape) {
        return usageerror;
    }
    std::optional<PairFilter> filter;
    // False means a usage error; with none of the three options it returns true and leaves filter
    // empty.
    if (!pairfilter(arguments, "pairs", filter)) {
        return usageerror;
    }
    if (arguments.operands.empty()) {
        return usage("pairs", "no LOG given");
    }
    const auto threads = jobs(arguments, "pairs");
    if (!threads) {
        return usageerror;
    }
    PairList logged;
    // One log that cannot be read ends the command before a pair is printed, so a partial list
    // never passes for the whole.
    if (!readlogs(arguments.operands, logged, *threads)) {
        return fileerror;
    }
    const PairList found = filter ? filtered(logged, *filter, *threads) : logged;
    if (!arguments.has("quiet")) {
        printfound(*chosen, *escape, found, {}, *threads);
    }
    // The status follows what the filter left, quiet or not: logs full of pairs still give
    // nothingfound when none matches.
    return finish(found.count > 0 ? done : nothingfound);
}

constexpr OptionRule options[] = {
    {"format", 'f', true}, jobsoption, statusonlyoption, {"help", 'h', false}};

}  // namespace

const Command pairscommand = {
    "pairs",
    "pairs LOG...",
    "print the distinct alias and address pairs of the logs, or\n"
    "those that --ip, --alias or --subnet finds",
    "Usage: talvo-logutil-cli pairs [OPTION]... LOG...\n",
    "Prints the distinct alias and address pairs of the server logs together, ordered by alias\n"
    "and then by address as Load Log File orders them. A LOG may be - for standard input, and\n"
    "may be compressed with gzip, bzip2, xz or zstd. With one of --ip, --alias and --subnet,\n"
    "prints only the pairs it finds, as search finds and orders them in an IP list.\n"
    "\n"
    "  -j, --jobs N         read the logs on N threads (default: the processors, at most 32);\n"
    "                       the pairs are the same whatever N is\n"
    "  -q, --quiet          print no pairs: the status alone tells (0 found, 1 none);\n"
    "                       failures and warnings are still told\n",
    options,
    pairs,
    true,
    true,
};

}  // namespace logutil::cli
