#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/commandlist.hpp"
#include "cli/formats.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/pairfilter.hpp"
#include "cli/readfiles.hpp"
#include "pairs/search.hpp"
#include "runtime/parallel.hpp"

namespace logutil::cli {

namespace {

int search(const Arguments& arguments) {
    const auto chosen = format(arguments, "search", true);
    const auto escape = escaping(arguments, "search");
    if (!chosen || !escape) {
        return usageerror;
    }
    const auto path = listpath(arguments, "search");
    if (!path) {
        return usageerror;
    }
    if (!arguments.operands.empty()) {
        return usage("search", "unexpected argument '" + arguments.operands.front() + "'");
    }
    std::optional<PairFilter> filter;
    if (!pairfilter(arguments, "search", filter)) {
        return usageerror;
    }
    if (!filter) {
        return usage("search", "give one of --ip, --alias and --subnet");
    }
    // An entry that --ip or --alias finds lies on a line that holds its text: only those lines
    // are read into entries, in file order, and searched where they were read, so the same
    // entries are found in the same order; a big list on up to eight cores (past that, reading
    // the list from the system's cache gains nothing, and each thread more costs its share of
    // every step after).
    const unsigned jobs = std::min(defaultjobs(), 8u);
    PairList found;
    if (filter->mode) {
        std::vector<PairList> pieces;
        if (!readlistholding(*path, filter->entry, pieces, jobs)) {
            return fileerror;
        }
        found = logutil::search(pieces, *filter->mode, filter->entry, jobs);
    } else {
        PairList list;
        if (!readlist(*path, false, list)) {
            return fileerror;
        }
        found = filtered(list, *filter, jobs);
    }
    const bool quiet = arguments.has("quiet");
    if (!quiet) {
        printfound(*chosen, *escape, found, {}, jobs);
    }
    if (found.count == 0) {
        if (!quiet) {
            message(*path, "no entry matches '" + filter->entry + "'");
        }
        return finish(nothingfound);
    }
    return finish(done);
}

constexpr OptionRule options[] = {
    {"list", 'l', true}, {"format", 'f', true}, statusonlyoption, {"help", 'h', false}};

}  // namespace

const Command searchcommand = {
    "search",
    "search --list FILE (--ip TEXT | --alias TEXT | --subnet NETWORK)",
    "print the pairs of the IP list FILE that match",
    "Usage: talvo-logutil-cli search --list FILE (--ip TEXT | --alias TEXT | --subnet "
    "NETWORK) [OPTION]...\n",
    "Prints the pairs of the IP list FILE that match, as Search IP List finds and orders them.\n"
    "\n"
    "  -l, --list FILE      the IP list (a file, not standard input)\n"
    "  -q, --quiet          print no pairs and no note that none matches: the status alone\n"
    "                       tells (0 found, 1 none); failures and warnings are still told\n",
    options,
    search,
    true,
    true,
};

}  // namespace logutil::cli
