/*
 * Carries the history commands from their arguments to a place and from there to an open store,
 * and takes pairs out of an IP list in step with a change to the history. Problems are reported
 * here, so a caller only turns an empty result or a false into its status. removefromlist gives
 * updatelist a callback that reads the list, runs alongside, splits the pairs and says what to
 * write. That callback can run more than once, and what must last from one run to the next is kept
 * in locals it captures.
 */
#include "cli/historyframe.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "cli/readfiles.hpp"
#include "files/iplistfile.hpp"
#include "files/listupdate.hpp"
#include "pairs/combine.hpp"
#include "runtime/filerange.hpp"
#include "runtime/linereader.hpp"

namespace logutil::cli {

// The extern declaration in the header, included above, is what lets other sources link to this
// constant; a const at this level would otherwise be local.
const char* const historyhelp =
    "      --history DB     the player history: an SQLite file, or a PostgreSQL URI\n"
    "                       postgresql://user@host:port/dbname, whose password comes from\n"
    "                       ~/.pgpass, PGPASSFILE or a service file, never the URI (default:\n"
    "                       FILE.history beside the IP list)\n";

std::optional<history::Place> historyplace(const Arguments& arguments, std::string_view command,
                                           const std::string& listpath) {
    // placeof gets only the text, not whether the option was given, so an empty --history is
    // refused here.
    if (arguments.has("history") && arguments.value("history").empty()) {
        usage(command, "the history is empty (--history DB)");
        return std::nullopt;
    }
    std::string problem;
    auto place = history::placeof(arguments.value("history"), listpath, problem);
    if (!place) {
        usage(command, "--history: " + problem);
    }
    return place;
}

std::string shownhistory(const history::Place& place) {
    return place.where;
}

std::unique_ptr<history::Store> openhistory(const history::Place& place, history::Access access,
                                            std::chrono::seconds wait, const std::string& listpath,
                                            bool* empty) {
    std::string problem;
    auto store = history::openhistory(place, access, wait, listpath, problem);
    // empty is only ever set to true, so the caller must start it as false. A caller that passes
    // none gets the missing tables reported like any other problem.
    if (store == nullptr && empty != nullptr && problem == history::notables) {
        *empty = true;
    } else if (store == nullptr) {
        message(shownhistory(place), "cannot open the history", problem);
    }
    return store;
}

bool dateoption(const Arguments& arguments, std::string_view command, std::string_view name,
                std::optional<history::Moment>& date) {
    // Clears what the caller had in date, so that an option not given leaves no old bound behind.
    date.reset();
    if (!arguments.has(name)) {
        return true;
    }
    const std::string text = arguments.value(name);
    date = history::parsedate(text);
    if (!date) {
        usage(command, "--" + std::string(name) + " takes a date YYYY-MM-DD, not '" + text + "'");
        return false;
    }
    return true;
}

bool removefromlist(const std::string& path, std::chrono::seconds wait, bool dryrun,
                    const std::function<bool(std::string_view, std::string_view)>& leave,
                    const std::function<bool()>& alongside, PairList& removed, PairList* kept) {
    // The list's pairs split into those kept and those taken out; alongside runs once, under the
    // lock, however often the update starts again from a list another program changed.
    bool along = false;
    // Tells the two reasons for declining apart: alongside reports its own problem, while a list
    // that could not be read is still to be reported from problem.
    bool alongfailed = false;
    std::string problem;
    const auto split = [&](const PairList& list) {
        // Combining with an empty list puts the pairs in order and drops repeats, so leave is
        // asked once for each pair in a split.
        const PairList ordered = combined({}, list);
        PairList kept;
        // Emptied at each split, or a second try would add its pairs to those of the reading
        // before.
        removed = PairList();
        for (std::int32_t i = 0; i < ordered.count; ++i) {
            // A pair that is not complete goes into neither list: it vanishes when the list is
            // written, but does not count as removed.
            if (!completepair(ordered.aliases[i], ordered.addresses[i])) {
                continue;
            }
            PairList& into = leave(ordered.aliases[i], ordered.addresses[i]) ? removed : kept;
            into.aliases.push_back(ordered.aliases[i]);
            into.addresses.push_back(ordered.addresses[i]);
        }
        removed.count = slotcount(removed.aliases);
        kept.count = slotcount(kept.aliases);
        return kept;
    };
    const auto keep = [&](PairList left) {
        // kept is the caller's pointer here, which may be null; the kept inside split is a list of
        // its own.
        if (kept != nullptr) {
            *kept = std::move(left);
        }
    };
    // Same order as the real run: read, alongside, split. It returns before updatelist, so the
    // list is not written, but alongside does run and must itself heed a dry run.
    if (dryrun) {
        PairList list;
        if (!readlist(path, true, list)) {
            return false;
        }
        if (!alongside()) {
            return false;
        }
        keep(split(list));
        return true;
    }
    ListChange change;
    change.wait = wait;
    change.tries = listtries;
    change.make = [&](const ReadAt* file) {
        std::optional<PairList> read = readlockedlist(file, problem);
        if (!read) {
            return ListContents{ListContents::Kind::decline, {}};
        }
        PairList& list = *read;
        if (!along) {
            // Set before the call, so that alongside is not run a second time even if it fails.
            along = true;
            if (!alongside()) {
                alongfailed = true;
                return ListContents{ListContents::Kind::decline, {}};
            }
        }
        PairList left = split(list);
        // The records must be made before left is moved away below. With nothing removed the file
        // stays as it is, even if split passed over incomplete pairs.
        const ListContents contents =
            removed.count == 0 ? ListContents{ListContents::Kind::nochange, {}}
                               : ListContents{ListContents::Kind::write, iplistrecords(left)};
        keep(std::move(left));
        return contents;
    };
    const ListResult result = updatelist(path, change);
    switch (result.outcome) {
        case ListOutcome::written:
        // Nothing to take out is a success too; the caller sees it from removed being empty.
        case ListOutcome::unchanged:
            return true;
        case ListOutcome::declined:
            if (!alongfailed) {
                message(path, "cannot read the IP list", problem);
            }
            return false;
        case ListOutcome::busy:
            message(path, "cannot write the IP list, which is left as it was",
                    "another program still holds it after " +
                        counted(wait.count(), "second", "seconds") + " of --wait");
            return false;
        case ListOutcome::islog:
        case ListOutcome::changed:
        case ListOutcome::interfered:
            message(path, "cannot write the IP list, which is left as it was",
                    "another program changed it again and again while it was changed");
            return false;
        case ListOutcome::unsafe:
            message(path, "root does not write the IP list, which is left as it was",
                    result.problem);
            return false;
        case ListOutcome::failed:
            message(path, "cannot write the IP list, which is left as it was", result.problem);
            return false;
    }
    // Each case above returns, so only a value outside them gets here, and it counts as a failure.
    return false;
}

PairList joined(const PairList& first, const std::vector<history::LastSeen>& second) {
    // Only alias and address are taken over, not when the pair was seen; combined then does the
    // ordering, so second may come in any order.
    PairList other;
    for (const history::LastSeen& pair : second) {
        other.aliases.push_back(pair.alias);
        other.addresses.push_back(pair.address);
    }
    other.count = slotcount(other.aliases);
    return combined(first, other);
}

}  // namespace logutil::cli
