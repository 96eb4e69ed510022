/*
 * Finds the pairs of the aliases linked to a start alias or address and prints each with its hop.
 * linked checks the options, reads the list and the logs into two lists of pairs, joins them with
 * together when the logs gave some, and hands them to the search. The result goes to printfound,
 * or to withlastseen when --history is given. The history is asked only at printing, so it has no
 * say in which pairs are found, though failing to read it fails the command.
 */
#include <charconv>
#include <optional>
#include <string>

#include "cli/commandlist.hpp"
#include "cli/formats.hpp"
#include "cli/historyframe.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/readfiles.hpp"
#include "pairs/host.hpp"
#include "pairs/linked.hpp"

namespace logutil::cli {

namespace {

// Both lists' pairs as one list that shares their texts.
PairList together(const PairList& first, const PairList& second) {
    // Nothing is sorted or dropped here: a pair that stands in both the list and the logs is in
    // the result twice, so the search must cope with repeats.
    PairList both;
    for (const PairList* part : {&first, &second}) {
        // The texts are shared before the slots are copied, because a slot is passed on without
        // its bytes.
        both.aliases.sharetexts(part->aliases);
        both.addresses.sharetexts(part->addresses);
        for (std::int32_t i = 0; i < part->count; ++i) {
            both.aliases.pushslot(part->aliases.slot(static_cast<std::size_t>(i)));
            both.addresses.pushslot(part->addresses.slot(static_cast<std::size_t>(i)));
        }
    }
    // The pushes go to the two columns and leave count alone, so it is set once at the end.
    both.count = slotcount(both.aliases);
    return both;
}

// Prints the linked pairs, each with its last sighting in the history (none for a pair it never
// saw): in tsv as a last field, in json as "last seen", in list after the pair and two blanks.
bool withlastseen(const Arguments& arguments, const std::string& path, const LinkedPairs& found,
                  Format format, Escape escape) {
    // path is empty when only logs were given. That works because linked comes here only with
    // --history, which names the place by itself.
    const auto place = historyplace(arguments, "linked", path);
    if (!place) {
        return false;
    }
    if (!history::present(*place)) {
        message(shownhistory(*place), "cannot read the history", "there is no history");
        return false;
    }
    const auto store = openhistory(*place, history::Access::read, std::chrono::seconds(10), path);
    if (store == nullptr) {
        return false;
    }
    const bool escaped =
        escape == Escape::always || (escape == Escape::automatic && isterminal(stdout));
    // The whole output is gathered here and written at the end, so a query that fails halfway
    // leaves no half-printed array or table on stdout.
    std::string text = format == Format::json ? "[" : "";
    for (std::int32_t i = 0; i < found.pairs.count; ++i) {
        const std::string_view alias = found.pairs.aliases[i];
        const std::string_view address = found.pairs.addresses[i];
        history::Query query;
        // The store is asked for the alias alone and the address is matched below. An alias with
        // three addresses is so asked for three times.
        query.by = history::Query::By::alias;
        query.text = alias;
        // A fresh vector for each pair, so the rows of one alias cannot be taken for those of the
        // next.
        std::vector<history::Row> rows;
        if (!store->rows(query, rows)) {
            message(shownhistory(*place), "cannot read the history", store->problem());
            return false;
        }
        // Stays empty when no row has the address, and the formats below read that as never seen.
        std::string last;
        for (const history::Row& row : rows) {
            // Newest first: the first row of the address is its last sighting.
            if (row.address == address) {
                last = history::formatmoment(row.last);
                // An address has a row for each server it was seen on. Without this stop, an older
                // sighting on another server would take the place of the newest.
                break;
            }
        }
        // hops runs in step with pairs: entry i is the hop of pair i.
        const std::string hop = std::to_string(found.hops[static_cast<std::size_t>(i)]);
        if (format == Format::json) {
            text += i == 0 ? "\n{\"hops\": " : ",\n{\"hops\": ";
            text += hop + ", \"alias\": ";
            appendjson(text, alias);
            text += ", \"address\": ";
            appendjson(text, address);
            // A pair never seen gets a bare null, not a quoted text, so a reader cannot mistake it
            // for a time.
            text += ", \"last seen\": " + (last.empty() ? "null" : "\"" + last + "\"") + "}";
        } else if (format == Format::tsv) {
            text += hop + '\t';
            appendtsv(text, alias, escaped);
            text += '\t';
            appendtsv(text, address, escaped);
            // The TAB is written even when last is empty, so each line has the same four fields.
            text += '\t' + last + '\n';
        } else {
            if (escaped) {
                appendescaped(text, alias);
                text += ", ";
                appendescaped(text, address);
            } else {
                text.append(alias).append(", ").append(address);
            }
            text += "  " + (last.empty() ? std::string("never seen") : "last seen " + last) + '\n';
        }
    }
    if (format == Format::json) {
        // No pairs give just []; otherwise the bracket goes on a line of its own, as the last
        // object ends without a line break.
        text += found.pairs.count == 0 ? "]\n" : "\n]\n";
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return true;
}

int linked(const Arguments& arguments) {
    const auto chosen = format(arguments, "linked", true);
    const auto escape = escaping(arguments, "linked");
    if (!chosen || !escape) {
        return usageerror;
    }
    // Without a list, the pairs of the logs alone are linked.
    if (!arguments.has("list") && arguments.operands.empty()) {
        return usage("linked", "give the IP list (--list FILE), the LOGs, or both");
    }
    // Three cases: no value is a usage mistake, an empty text means no list was given, and
    // anything else is the list to read.
    const auto path = arguments.has("list") ? listpath(arguments, "linked") : std::string();
    if (!path) {
        return usageerror;
    }
    // The two are equal when both are given and when neither is, so one test refuses both
    // mistakes.
    if (arguments.has("alias") == arguments.has("ip")) {
        return usage("linked", "give one of --alias and --ip");
    }
    const LinkedStart from = arguments.has("alias") ? LinkedStart::alias : LinkedStart::address;
    const std::string start = arguments.value(from == LinkedStart::alias ? "alias" : "ip");
    // An empty start is a usage mistake rather than a search that finds nothing, so the two end
    // with different statuses.
    if (start.empty()) {
        return usage("linked", from == LinkedStart::alias ? "the alias is empty (--alias NAME)"
                                                          : "the address is empty (--ip ADDRESS)");
    }
    LinkedLimits limits;
    // The second option is not looked at when the first is wrong, so at most one of them is
    // complained about in a run.
    if (!countvalue(arguments, "linked", "hops", limits.hops) ||
        !countvalue(arguments, "linked", "shared-limit", limits.sharedlimit)) {
        return usageerror;
    }
    const auto threads = jobs(arguments, "linked");
    if (!threads) {
        return usageerror;
    }
    PairList list;
    PairList logged;
    // The list is read first, and if that fails the logs are not read at all. A source that was
    // not given is skipped and its pairs stay empty; the check above made sure that at least one
    // was given.
    if ((!path->empty() && !readlist(*path, false, list)) ||
        (!arguments.operands.empty() && !readlogs(arguments.operands, logged, *threads))) {
        return fileerror;
    }
    // Without pairs from the logs the list is searched as it is, with no joined copy made. The
    // name needs its logutil:: because plain linked here is the command's own function.
    const LinkedPairs found =
        logutil::linked(logged.count > 0 ? together(list, logged) : list, from, start, limits);
    // withlastseen prints any format but json and tsv as list, so another format has to be stopped
    // before it gets there.
    if (arguments.has("history") && *chosen != Format::list && *chosen != Format::tsv &&
        *chosen != Format::json) {
        return usage("linked", "--history gives the last sightings in list, tsv or json alone");
    }
    // With --quiet the history is not even opened, so one that is missing does not change the
    // status.
    const bool quiet = arguments.has("quiet");
    if (!quiet && arguments.has("history")) {
        // withlastseen has already reported its problem, so only the status is left to give.
        if (!withlastseen(arguments, *path, found, *chosen, *escape)) {
            return fileerror;
        }
    } else if (!quiet) {
        printfound(*chosen, *escape, found.pairs, found.hops);
    }
    // Comes after the printing, so json with --history still gives an empty array when nothing is
    // linked.
    if (found.pairs.count == 0) {
        // The pairs searched are the list's alone unless logs were given too.
        if (!quiet) {
            message(arguments.operands.empty() ? *path : std::string(),
                    from == LinkedStart::alias
                        ? "no pair has the alias '" + start + "'"
                        : "no pair has the host '" + std::string(hostof(start)) + "'");
        }
        // Reached with --quiet too, so the status is the same whether or not the note was printed.
        return finish(nothingfound);
    }
    return finish(done);
}

// --history is the option shared with the other history commands, so its name is set in one place.
constexpr OptionRule options[] = {
    {"list", 'l', true},       {"alias", 'a', true},  {"ip", 'i', true}, {"hops", 0, true},
    {"shared-limit", 0, true}, {"format", 'f', true}, jobsoption,        historyoption,
    statusonlyoption,          {"help", 'h', false}};

}  // namespace

// Two fields fewer than historycommand gives: its own text on the formats and the flag after it
// are left at their defaults.
const Command linkedcommand = {
    "linked",
    "linked [--list FILE] [LOG...] (--alias NAME | --ip ADDRESS)",
    "print the pairs of the aliases linked to a player through\n"
    "the hosts they used",
    "Usage: talvo-logutil-cli linked [--list FILE] [LOG...] (--alias NAME | --ip ADDRESS) "
    "[OPTION]...\n",
    "Prints every pair of the aliases linked to a player through the hosts they used: the\n"
    "aliases at hop 0 are the start; every host an alias at one hop used leads to the aliases\n"
    "that also used it, at the next hop. The host of an address is the address without a\n"
    "trailing port (192.0.2.17:27901 is 192.0.2.17). Only pairs with both an alias and an\n"
    "address take part. The pairs come ordered by hop, then alias, then address, each once.\n"
    "Status 1 when the start is in no such pair. In tsv each line begins with the hop and a\n"
    "TAB; in json each object has the hop first, as \"hops\". Without --list, the pairs of\n"
    "the LOGs alone are linked.\n"
    "\n"
    "  -l, --list FILE      the IP list (a file, not standard input); the pairs of the LOGs\n"
    "                       are searched with it, without merging them into it\n"
    "  -a, --alias NAME     start at this alias, byte for byte as the list holds it\n"
    "  -i, --ip ADDRESS     start at every alias that used the host of ADDRESS\n"
    "      --hops N         stop after hop N (by default when nothing new is reached)\n"
    "      --shared-limit N pass over a host used by more than N distinct aliases (a LAN\n"
    "                       party, a cafe, a carrier's shared address), but for the host of\n"
    "                       --ip ADDRESS\n"
    "  -j, --jobs N         read the logs on N threads (default: the processors, at most 32);\n"
    "                       the pairs are the same whatever N is\n"
    "      --history DB     give each pair its last sighting in the player history (an SQLite\n"
    "                       file or a PostgreSQL URI): a last tsv field, \"last seen\" in json\n"
    "  -q, --quiet          print no pairs and no note that none is linked: the status alone\n"
    "                       tells (0 found, 1 none); failures and warnings are still told\n",
    options,
    linked,
    false,
    true,
};

}  // namespace logutil::cli
