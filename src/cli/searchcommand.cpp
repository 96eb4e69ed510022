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

// What a search read and found, left for the system to take back as the program ends: handing
// back tens of megabytes block by block cost a millisecond or two, and the memory is all they
// hold. Each search leaves only its own (the one before is let go then), and the results are
// flushed first as ever.
struct Left {
    std::vector<PairList> pieces;
    PairList found;
};
void leaveforexit(std::vector<PairList>&& pieces, PairList&& found) {
    static Left* const left = new Left;
    *left = Left{std::move(pieces), std::move(found)};
}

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
    std::vector<PairList> pieces;
    if (filter->mode) {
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
        pieces.push_back(std::move(list));
    }
    const bool quiet = arguments.has("quiet");
    if (!quiet) {
        printfound(*chosen, *escape, found, {}, jobs);
    }
    const bool none = found.count == 0;
    if (none && !quiet) {
        message(*path, "no entry matches '" + filter->entry + "'");
    }
    const int status = finish(none ? nothingfound : done);
    leaveforexit(std::move(pieces), std::move(found));
    return status;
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
