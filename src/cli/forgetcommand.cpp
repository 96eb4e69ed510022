/*
 * Erases one player, chosen by exact alias or by host, from an IP list and its history, and
 * records him as forgotten. forget checks the options, then gives removefromlist two callbacks:
 * chooses picks the pairs, and alongside opens the history, collects and erases his rows and
 * commits. Both sides use chooses, so list and history agree on who he is. The store and the rows
 * outlive the callback, because the scrub and the printing that follow need them.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commandlist.hpp"
#include "cli/commands.hpp"
#include "cli/historyframe.hpp"
#include "cli/options.hpp"
#include "pairs/host.hpp"

namespace logutil::cli {

namespace {

int forget(const Arguments& arguments) {
    const auto chosen = format(arguments, "forget");
    const auto escape = escaping(arguments, "forget");
    if (!chosen || !escape) {
        return usageerror;
    }
    const auto path = listpath(arguments, "forget");
    if (!path) {
        return usageerror;
    }
    if (!arguments.operands.empty()) {
        return usage("forget", "unexpected argument '" + arguments.operands.front() + "'");
    }
    // Equal means both or neither was given. Past this check exactly one is present, so byalias
    // being false implies --ip.
    if (arguments.has("alias") == arguments.has("ip")) {
        return usage("forget", "give one of --alias and --ip");
    }
    const bool byalias = arguments.has("alias");
    const std::string name = arguments.value(byalias ? "alias" : "ip");
    // "--alias=" counts as given but has an empty value, so has() alone does not catch it.
    if (name.empty()) {
        return usage("forget", byalias ? "the alias is empty (--alias NAME)"
                                       : "the address is empty (--ip ADDRESS)");
    }
    const std::string host(hostof(name));
    const auto wait = waitseconds(arguments, "forget");
    const auto place = historyplace(arguments, "forget", *path);
    if (!wait || !place) {
        return usageerror;
    }
    const bool dryrun = arguments.has("dry-run");
    // An alias must match byte for byte, while addresses are compared by host alone, so one --ip
    // covers the host's pairs on different ports.
    const auto chooses = [&](std::string_view alias, std::string_view address) {
        return byalias ? alias == name : hostof(address) == host;
    };
    // Stays null when a dry run finds no history to open, which is why it is tested again before
    // the scrub.
    std::unique_ptr<history::Store> store;
    std::vector<history::LastSeen> rows;  // the history's pairs of the player
    std::int64_t erased = 0;
    // Under the list's lock, in one change: his rows are read and erased, and he is kept as
    // forgotten (a history is made for that when there is none), so that a later merge of an old
    // log leaves him out. The change is kept before the list is written and while it is still
    // locked: a merge that then takes the lock, or one under way on another list of the
    // history, leaves him out. A list that cannot be written still holds him; forget finds him
    // there again.
    const auto alongside = [&] {
        // A dry run must not create a history, so with none present it previews the list alone.
        if (dryrun && !history::present(*place)) {
            return true;
        }
        bool empty = false;
        store = openhistory(*place, dryrun ? history::Access::read : history::Access::write,
                            std::chrono::seconds(*wait), *path, dryrun ? &empty : nullptr);
        // empty can become true only in a dry run, where its address is passed. In a real run it
        // stays false, so a store that did not open stops the work.
        if (store == nullptr) {
            return empty;
        }
        if (!dryrun && (!store->begin() || !store->lockplayers(true))) {
            message(shownhistory(*place), "cannot change the history, which is left as it was",
                    store->problem());
            return false;
        }
        history::Query query;
        query.by = byalias ? history::Query::By::alias : history::Query::By::addressprefix;
        query.text = byalias ? name : host;
        std::vector<history::Row> found;
        history::Forgotten forgotten;
        std::string problem;
        if (!store->rows(query, found) || !forgotten.load(*store, problem)) {
            message(shownhistory(*place), "cannot read the history", store->problem());
            return false;
        }
        // Several rows may belong to one pair. Each is compared with the last one kept only, so
        // this relies on rows of a pair standing next to each other: rows A, A, B give the two
        // entries A and B.
        for (const history::Row& row : found) {
            if (chooses(row.alias, row.address) &&
                (rows.empty() || rows.back().alias != row.alias ||
                 rows.back().address != row.address)) {
                rows.push_back(history::LastSeen{row.alias, row.address, row.last});
            }
        }
        if (dryrun) {
            return true;
        }
        // The || chain stops at the first failure, so the commit is reached only when both the
        // erasing and the forgotten mark succeeded. The mark is added even when rows is empty, so
        // a player not yet seen is left out of later merges too.
        if (!store->erase(rows, erased) ||
            !store->addforgotten(byalias ? forgotten.ofalias(name) : forgotten.ofhost(host)) ||
            !store->commit()) {
            message(shownhistory(*place), "cannot change the history, which is left as it was",
                    store->problem());
            return false;
        }
        return true;
    };
    PairList removed;
    if (!removefromlist(*path, std::chrono::seconds(*wait), dryrun, chooses, alongside, removed)) {
        return fileerror;
    }
    // Runs after the commit made in alongside, and also when no row matched. A failure leaves the
    // erasing in force but ends with status 3 before anything is printed.
    if (store != nullptr && !dryrun && !store->scrub()) {
        message(shownhistory(*place),
                "the rows are erased, but their bytes may still be found in the history's files",
                store->problem());
        return fileerror;
    }
    // In a dry run rows holds what would be erased, so the preview covers the history as well as
    // the list.
    const PairList all = joined(removed, rows);
    writepairs(stdout, *chosen, all, *escape);
    if (all.count == 0) {
        // Status 1 says only that no pair matched; in a real run the forgotten mark has been
        // committed all the same.
        message(*path, std::string(byalias ? "no pair has the alias '" + name + "'"
                                           : "no pair has the host '" + host + "'") +
                           (dryrun ? "" : "; it is kept as forgotten"));
        return finish(nothingfound);
    }
    return finish(done);
}

// The parser accepts alias and ip together, since a rule cannot exclude another; forget itself
// refuses that.
constexpr OptionRule options[] = {
    {"list", 'l', true}, historyoption,           {"alias", 'a', true},  {"ip", 'i', true},
    {"wait", 'w', true}, {"dry-run", 'n', false}, {"format", 'f', true}, {"help", 'h', false}};

}  // namespace

// filters, the first false, stays off although --alias and --ip are taken: here they are the
// command's own options and name whom to erase, so the pair filter's rules and help are not added.
const Command forgetcommand = {
    "forget",
    "forget --list FILE (--alias NAME | --ip ADDRESS)",
    "erase a player from the IP list FILE and the history,\nand keep him forgotten",
    "Usage: talvo-logutil-cli forget --list FILE [--history DB] (--alias NAME | --ip ADDRESS)\n"
    "       [--dry-run] [OPTION]...\n",
    "Erases a player on request: every pair whose alias is exactly NAME, or whose address has\n"
    "the host of ADDRESS, is taken out of the IP list FILE (under its lock, written as merge\n"
    "writes it) and every row of them out of the history, whose files then hold no byte of\n"
    "them. The player stays forgotten: later merges leave his pairs out and say how many; the\n"
    "history keeps of him only a keyed hash, never the name or the address. Prints the pairs\n"
    "erased; status 1 when none matched.\n"
    "\n"
    "  -l, --list FILE      the IP list (a file, not standard input)\n"
    "  -a, --alias NAME     the alias, byte for byte\n"
    "  -i, --ip ADDRESS     the host of this address (without a trailing :port)\n"
    "  -n, --dry-run        print what would be erased, and change nothing\n"
    "  -w, --wait SECONDS   wait at most this long for another program to let go of FILE\n"
    "                       (default 600)\n",
    options,
    forget,
    false,
    false,
    nullptr,
    true,
};

}  // namespace logutil::cli
