/*
 * Drops pairs whose last sighting is too long ago, from an IP list and from its history in one
 * run. expire checks the options, opens the history and hands removefromlist two callbacks:
 * alongside reads the last sightings and erases the old rows, and leave tells which list pairs go.
 * They share the set expired, which alongside fills, so leave gives right answers only after
 * alongside has run. The history's change is committed once the list has been dealt with, then
 * scrubbed, and the pairs are printed last.
 */
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/commandlist.hpp"
#include "cli/commands.hpp"
#include "cli/historyframe.hpp"
#include "cli/options.hpp"

namespace logutil::cli {

namespace {

int expire(const Arguments& arguments) {
    const auto chosen = format(arguments, "expire");
    const auto escape = escaping(arguments, "expire");
    if (!chosen || !escape) {
        return usageerror;
    }
    const auto path = listpath(arguments, "expire");
    if (!path) {
        return usageerror;
    }
    if (!arguments.operands.empty()) {
        return usage("expire", "unexpected argument '" + arguments.operands.front() + "'");
    }
    const std::string text = arguments.value("unseen-days");
    std::int64_t days = -1;
    // from_chars may stop early, so end must reach the end of the text: "30" passes, "30d" stops
    // at the d and is refused. "-1" parses but falls to the range check, whose upper bound also
    // keeps the product with secondsaday small.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (!arguments.has("unseen-days") || error != std::errc() || end != text.data() + text.size() ||
        days < 0 || days > 1000000) {
        return usage("expire",
                     "--unseen-days takes a number of days from 0 up, not '" + text + "'");
    }
    const auto wait = waitseconds(arguments, "expire");
    const auto place = historyplace(arguments, "expire", *path);
    if (!wait || !place) {
        return usageerror;
    }
    // Without a history no pair has a last sighting to judge by, so this is a file error and not
    // an empty result.
    if (!history::present(*place)) {
        message(shownhistory(*place), "cannot read the history", "there is no history");
        return fileerror;
    }
    const bool dryrun = arguments.has("dry-run");
    // Taken once, before any wait for a lock, so waiting does not move it. The test below is
    // strict: with 30 days, a pair last seen exactly 30 days before this moment stays, and one
    // second earlier it goes.
    const history::Moment cutoff = history::localnow() - days * history::secondsaday;
    std::set<std::pair<std::string, std::string>> seen;
    std::set<std::pair<std::string, std::string>> expired;
    std::vector<history::LastSeen> old;
    std::int64_t erased = 0;
    const std::unique_ptr<history::Store> store =
        openhistory(*place, dryrun ? history::Access::read : history::Access::write,
                    std::chrono::seconds(*wait), *path);
    if (store == nullptr) {
        return fileerror;
    }
    // Under the list's lock, and in the change that erases them: the pairs are chosen by their
    // last sightings as they stand then, so that a pair a merge saw again meanwhile is kept.
    const auto alongside = [&] {
        // A dry run has only read access, so it skips the change and the lock here and the erasing
        // below, but chooses its pairs by the same test.
        if (!dryrun && (!store->begin() || !store->lockplayers(true))) {
            message(shownhistory(*place), "cannot change the history", store->problem());
            return false;
        }
        std::vector<history::LastSeen> pairs;
        if (!store->lastseen(std::nullopt, pairs)) {
            message(shownhistory(*place), "cannot read the history", store->problem());
            return false;
        }
        // Both sets copy the alias and address before the move into old; moving first would leave
        // them to copy emptied strings.
        for (history::LastSeen& pair : pairs) {
            seen.emplace(pair.alias, pair.address);
            if (pair.last < cutoff) {
                expired.emplace(pair.alias, pair.address);
                old.push_back(std::move(pair));
            }
        }
        if (!dryrun && !store->erase(old, erased)) {
            message(shownhistory(*place), "cannot change the history, which is left as it was",
                    store->problem());
            return false;
        }
        return true;
    };
    // True means the pair is taken out. Alias and address must both match, so an alias keeps its
    // pairs with addresses seen more recently.
    const auto leave = [&](std::string_view alias, std::string_view address) {
        return expired.contains(std::pair<std::string, std::string>(alias, address));
    };
    PairList removed;
    PairList kept;
    if (!removefromlist(*path, std::chrono::seconds(*wait), dryrun, leave, alongside, removed,
                        &kept)) {
        return fileerror;
    }
    // Counted in the list as it was written, however often it was read.
    std::int32_t unseen = 0;
    for (std::int32_t i = 0; i < kept.count; ++i) {
        unseen += seen.contains(std::pair<std::string, std::string>(kept.aliases[i],
                                                                      kept.addresses[i]))
                      ? 0
                      : 1;
    }
    // Reached only once the list is done, so a list that fails leaves the erasing uncommitted. If
    // the commit itself fails, the list has already changed while the history still holds the old
    // rows.
    if (!dryrun && !store->commit()) {
        message(shownhistory(*place), "cannot change the history, which is left as it was",
                store->problem());
        return fileerror;
    }
    // Comes after the commit and only when rows were erased. A failure here does not bring them
    // back, but ends with status 3 before the pairs are printed.
    if (!dryrun && !old.empty() && !store->scrub()) {
        message(shownhistory(*place), "the rows are erased, but their bytes may still be found",
                store->problem());
        return fileerror;
    }
    // An expired pair of the history need not be on the list, so the output draws on both.
    const PairList all = joined(removed, old);
    writepairs(stdout, *chosen, all, *escape);
    if (unseen > 0) {
        message(*path,
                counted(unseen, "pair", "pairs") + " that the history has never seen are kept");
    }
    if (all.count == 0) {
        message(*path, "no pair is unseen for more than " + counted(days, "day", "days"));
        return finish(nothingfound);
    }
    return finish(done);
}

constexpr OptionRule options[] = {
    {"list", 'l', true},     historyoption,         {"unseen-days", 0, true}, {"wait", 'w', true},
    {"dry-run", 'n', false}, {"format", 'f', true}, {"help", 'h', false}};

}  // namespace

// The last four values are filters, banlists, formats and history: only --history is told of in
// the help. The extern declaration in commandlist.hpp gives this const object the external linkage
// that the command table needs.
const Command expirecommand = {
    "expire",
    "expire --list FILE --unseen-days N",
    "take out of the IP list FILE and the history the\npairs unseen for more than N days",
    "Usage: talvo-logutil-cli expire --list FILE [--history DB] --unseen-days N [--dry-run]\n"
    "       [OPTION]...\n",
    "Keeps no more than is needed: takes out of the IP list FILE and the history every pair\n"
    "whose last sighting, on any server, is more than N days old, and prints them. Pairs the\n"
    "history has never seen are kept, and counted. Status 1 when none is that old.\n"
    "\n"
    "  -l, --list FILE      the IP list (a file, not standard input)\n"
    "      --unseen-days N  the days a pair may go unseen\n"
    "  -n, --dry-run        print what would be taken out, and change nothing\n"
    "  -w, --wait SECONDS   wait at most this long for another program to let go of FILE\n"
    "                       (default 600)\n",
    options,
    expire,
    false,
    false,
    nullptr,
    true,
};

}  // namespace logutil::cli
