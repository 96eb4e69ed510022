#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/commandlist.hpp"
#include "cli/formats.hpp"
#include "cli/historyframe.hpp"
#include "cli/inputfile.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/readfiles.hpp"
#include "files/iplistfile.hpp"
#include "files/logreader.hpp"
#include "history/logrecording.hpp"
#include "pairs/combine.hpp"
#include "runtime/filelock.hpp"
#include "runtime/keptfiles.hpp"
#include "runtime/regularfile.hpp"
#include "runtime/savefile.hpp"

namespace logutil::cli {

namespace {

bool complete(const PairList& pairs, std::int32_t i) {
    return completepair(pairs.aliases[i], pairs.addresses[i]);
}

std::int32_t completecount(const PairList& pairs) {
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        count += complete(pairs, i) ? 1 : 0;
    }
    return count;
}

// False, with the problem reported, when the list is one of the logs (under any name, or as
// standard input), or standard input is one of the named logs as well.
bool logsapart(const std::string& path, const std::vector<std::string>& logs) {
    KeptFiles kept;
    bool standardinput = false;
    for (const std::string& log : logs) {
        if (log == "-") {
            standardinput = true;
            kept.addstandardinput();
        } else {
            kept.add(log);
        }
    }
    // The list file must never take the place of a server log it is made from.
    if (const std::string* log = kept.namedby(path)) {
        message(path, *log == KeptFiles::standardinput
                          ? "the IP list is standard input, one of the logs, and a log is never "
                            "written over"
                          : "the IP list is one of the logs, and a log is never written over");
        return false;
    }
    if (!standardinput) {
        return true;
    }
    const FileIdentity input = FileIdentity::of(stdin, {});
    for (const std::string& log : logs) {
        if (log != "-" && input.isnamedby(log)) {
            message("standard input", "cannot read the log", "it is the log " + log + " too");
            return false;
        }
    }
    return true;
}

// The pairs with both texts of after that before lacks; both are ordered by alias and then by
// address.
PairList added(const PairList& after, const PairList& before) {
    PairList pairs;
    std::int32_t j = 0;
    for (std::int32_t i = 0; i < after.count; ++i) {
        const auto key = [](const PairList& p, std::int32_t k) {
            return std::pair<std::string_view, std::string_view>(p.aliases[k], p.addresses[k]);
        };
        while (j < before.count && key(before, j) < key(after, i)) {
            ++j;
        }
        if (complete(after, i) && (j == before.count || key(before, j) != key(after, i))) {
            pairs.aliases.push_back(after.aliases[i]);
            pairs.addresses.push_back(after.addresses[i]);
        }
    }
    pairs.count = slotcount(pairs.aliases);
    return pairs;
}

// What a merge does with the player history.
struct Recording {
    std::unique_ptr<history::Store> store;
    history::Place place;
    history::Forgotten forgotten;
    std::string server;  // empty: nothing is recorded
    std::optional<history::Moment> date;
    std::int64_t recorded = 0;
    std::int64_t before = 0;
};

// The clock of a log: its modification time, or now for standard input and what has none.
history::LogClock logclock(const std::string& name, const std::optional<history::Moment>& date) {
    history::LogClock clock;
    struct stat status {};
    clock.modified = name != "-" && ::stat(name.c_str(), &status) == 0
                         ? history::localmoment(status.st_mtime)
                         : history::localnow();
    if (date) {
        clock.firstday = *date / history::secondsaday;
    }
    return clock;
}

// Reads the logs, as readlogs does, and records the sightings of their new lines for the
// server, in the history's change that the caller commits. False, with the problem reported.
bool recordlogs(const std::vector<std::string>& names, Recording& recording, PairList& logged) {
    DistinctPairs pairs;
    std::vector<history::Sighting> all;
    for (const std::string& name : names) {
        const std::string shown = shownname(name);
        InputFile file;
        if (!file.open(name, Input::log)) {
            message(shown, "cannot read the log", file.problem());
            return false;
        }
        history::LogReading reading;
        std::string problem;
        const std::int32_t had = pairs.count();
        if (!history::readlog(*recording.store, file.source(), logclock(name, recording.date),
                              &pairs, reading, problem)) {
            message(shown, "cannot read the log",
                    problem == "cannot read the log" ? file.problem() : problem);
            return false;
        }
        if (reading.recorded + reading.before == 0 && reading.state.length > 0 &&
            pairs.count() == had) {
            message(shown, "no connect lines: is this a server log?");
        }
        bool added = false;
        if (reading.state.length > 0 &&
            !recording.store->addlogstate(reading.key, reading.state, added)) {
            message(shownhistory(recording.place), "cannot record the log " + shown,
                    recording.store->problem());
            return false;
        }
        recording.recorded += reading.recorded;
        recording.before += reading.before;
        for (history::Sighting& sighting : reading.sightings) {
            if (!recording.forgotten.forgets(sighting.alias, sighting.address)) {
                all.push_back(std::move(sighting));
            }
        }
    }
    // One row a pair: the logs' sightings of the same pair are added up.
    std::sort(all.begin(), all.end(), [](const history::Sighting& a, const history::Sighting& b) {
        return std::tie(a.alias, a.address) < std::tie(b.alias, b.address);
    });
    std::vector<history::Sighting> rows;
    for (history::Sighting& sighting : all) {
        if (!rows.empty() && rows.back().alias == sighting.alias &&
            rows.back().address == sighting.address) {
            rows.back().first = std::min(rows.back().first, sighting.first);
            rows.back().last = std::max(rows.back().last, sighting.last);
            rows.back().times += sighting.times;
        } else {
            rows.push_back(std::move(sighting));
        }
    }
    if (!recording.store->record(recording.server, rows)) {
        message(shownhistory(recording.place), "cannot record the logs",
                recording.store->problem());
        return false;
    }
    logged = loggedvalues(pairs);
    return true;
}

// The pairs of the list that leave chooses, left out of it; gives how many.
std::int32_t leaveout(PairList& pairs, const history::Forgotten& forgotten) {
    if (forgotten.empty()) {
        return 0;
    }
    PairList kept;
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        if (!forgotten.forgets(pairs.aliases[i], pairs.addresses[i])) {
            kept.aliases.push_back(pairs.aliases[i]);
            kept.addresses.push_back(pairs.addresses[i]);
        }
    }
    kept.count = slotcount(kept.aliases);
    const std::int32_t left = pairs.count - kept.count;
    pairs = kept;
    return left;
}

int merge(const Arguments& arguments) {
    const auto chosen = format(arguments, "merge");
    const auto escape = escaping(arguments, "merge");
    if (!chosen || !escape) {
        return usageerror;
    }
    // A nightly merge tells of failures alone, and of a log that is no server log, so that what
    // cron mails is worth reading.
    const bool quiet = arguments.has("quiet");
    const auto listed = listpath(arguments, "merge");
    if (!listed) {
        return usageerror;
    }
    const std::string& path = *listed;
    const bool fromhistory = arguments.has("from-history");
    if (arguments.operands.empty() && !fromhistory) {
        return usage("merge", "no LOG given");
    }
    if (!logsapart(path, arguments.operands)) {
        return usageerror;
    }
    const auto threads = jobs(arguments, "merge");
    if (!threads) {
        return usageerror;
    }
    const auto wait = waitseconds(arguments, "merge");
    if (!wait) {
        return usageerror;
    }
    const bool dryrun = arguments.has("dry-run");
    Recording recording;
    if (arguments.has("server")) {
        recording.server = arguments.value("server");
        if (recording.server.empty()) {
            return usage("merge", "the server's name is empty (--server NAME)");
        }
    }
    if (!dateoption(arguments, "merge", "date", recording.date)) {
        return usageerror;
    }
    if (recording.date && recording.server.empty()) {
        return usage("merge", "--date is for the sightings of --server NAME");
    }
    std::optional<history::Moment> since;
    if (!dateoption(arguments, "merge", "since", since)) {
        return usageerror;
    }
    if (since && !fromhistory) {
        return usage("merge", "--since is for --from-history DB");
    }
    const auto place = historyplace(arguments, "merge", path);
    if (!place) {
        return usageerror;
    }
    std::optional<history::Place> source;
    if (fromhistory) {
        std::string problem;
        if (arguments.value("from-history").empty()) {
            return usage("merge", "the history is empty (--from-history DB)");
        }
        source = history::placeof(arguments.value("from-history"), path, problem);
        if (!source) {
            return usage("merge", "--from-history: " + problem);
        }
    }
    const bool recordit = !recording.server.empty() && !dryrun;
    PairList logged;
    // Without --server, the logs are read before the list is locked, as they were.
    if (!recordit && !arguments.operands.empty() &&
        !readlogs(arguments.operands, logged, *threads)) {
        return fileerror;
    }
    PairList fleetpairs;
    if (source) {
        // The fleet's history is only read, whoever else writes it meanwhile.
        auto fleet = openhistory(*source, history::Access::read, std::chrono::seconds(*wait), path);
        std::vector<history::LastSeen> seen;
        if (fleet == nullptr) {
            return fileerror;
        }
        if (!fleet->lastseen(since, seen)) {
            message(shownhistory(*source), "cannot read the history", fleet->problem());
            return fileerror;
        }
        PairList held;
        for (const history::LastSeen& pair : seen) {
            held.aliases.push_back(pair.alias);
            held.addresses.push_back(pair.address);
        }
        held.count = slotcount(held.aliases);
        fleetpairs = held;
    }
    // Held from before the list is read until the new list has taken its place, so that another
    // merge into the list waits, and starts from what this one wrote. A dry run changes nothing.
    FileLock lock;
    if (!dryrun) {
        switch (lock.lock(path, std::chrono::seconds(*wait))) {
            case FileLock::Outcome::locked:
                break;
            case FileLock::Outcome::busy:
                message(path, "cannot write the IP list, which is left as it was",
                        "another program still holds it after " + std::to_string(*wait) +
                            " seconds of --wait");
                return fileerror;
            case FileLock::Outcome::failed:
                message(
                    path, "cannot write the IP list, which is left as it was",
                    namesadrive(path) ? "this system has no drive letters" : std::strerror(errno));
                return fileerror;
        }
    }
    // A history beside the list (or named) tells which players are forgotten, whether or not this
    // merge records; with --server it is made when missing, and its change is kept only once the
    // list is written.
    recording.place = *place;
    if (recordit || history::present(*place)) {
        recording.store =
            openhistory(*place, recordit ? history::Access::write : history::Access::read,
                        std::chrono::seconds(*wait), path);
        std::string problem;
        if (recording.store == nullptr) {
            return fileerror;
        }
        if (!recording.forgotten.load(*recording.store, problem)) {
            message(shownhistory(*place), "cannot read the history", problem);
            return fileerror;
        }
    }
    if (recordit) {
        if (!recording.store->begin()) {
            message(shownhistory(*place), "cannot record the logs", recording.store->problem());
            return fileerror;
        }
        if (!recordlogs(arguments.operands, recording, logged)) {
            return fileerror;
        }
    }
    if (source) {
        logged = loggedvalues({logged, fleetpairs}, *threads);
    }
    const std::int32_t forgottenpairs = leaveout(logged, recording.forgotten);
    PairList list;
    if (!readlist(path, true, list)) {
        return fileerror;
    }
    const std::int32_t dropped = list.count - completecount(list);
    // The list is put in order on its own and let go, and the logs' pairs are merged into its
    // slots in one pass: the pairs written are those of combining the two, and no more than two
    // arrays as big as the list are held at once (a big list's slots dwarf the logs' pairs).
    PairList before = combined({}, list);
    list = PairList();
    const std::int32_t had = completecount(before);
    // The new pairs are those of the logs that the list lacks, found before the list takes them.
    const PairList fresh = added(logged, before);
    const PairList result = mergedinto(logged, std::move(before));
    if (dropped > 0 && !quiet) {
        message(path,
                dropped == 1
                    ? "1 entry has no alias or no address and is left out of the list"
                    : std::to_string(dropped) +
                          " entries have no alias or no address and are left out of the list");
    }
    if (forgottenpairs > 0 && !quiet) {
        message(path, counted(forgottenpairs, "pair", "pairs") +
                          " of forgotten players left out, as the history asks");
    }
    if (dryrun) {
        writepairs(stdout, *chosen, fresh, *escape);
        return finish(fresh.count > 0 ? done : nothingfound);
    }
    if (std::string problem; !replacefile(path, iplistrecords(result), nullptr, &problem)) {
        message(path, "cannot write the IP list, which is left as it was", problem);
        return fileerror;
    }
    // The history's change is kept once the list holds the pairs: a list that could not be
    // written leaves the history as it was, so that the next merge records the logs then.
    if (recordit && !recording.store->commit()) {
        message(shownhistory(*place), "cannot record the logs, the history is left as it was",
                recording.store->problem());
        return fileerror;
    }
    const std::int32_t has = completecount(result);
    if (quiet) {
        return finish(done);
    }
    if (*chosen == Format::json) {
        std::printf("{\"before\": %d, \"after\": %d, \"new\": %d", had, has, fresh.count);
        if (recordit) {
            std::printf(", \"recorded\": %lld, \"recordedbefore\": %lld",
                        static_cast<long long>(recording.recorded),
                        static_cast<long long>(recording.before));
        }
        if (recording.store != nullptr) {
            std::printf(", \"forgotten\": %d", forgottenpairs);
        }
        std::printf("}\n");
    } else {
        std::printf("%s: %s before, %d after, %d new\n", printable(path).c_str(),
                    counted(had, "pair", "pairs").c_str(), has, fresh.count);
        if (recordit) {
            std::printf("%s: %s of %s recorded, %lld recorded before\n",
                        printable(shownhistory(*place)).c_str(),
                        counted(recording.recorded, "connect line", "connect lines").c_str(),
                        printable(recording.server).c_str(),
                        static_cast<long long>(recording.before));
        }
    }
    return finish(done);
}

constexpr OptionRule options[] = {
    {"list", 'l', true},       {"dry-run", 'n', false}, {"quiet", 'q', false},
    {"wait", 'w', true},       {"format", 'f', true},   jobsoption,
    {"server", 0, true},       historyoption,           {"date", 0, true},
    {"from-history", 0, true}, {"since", 0, true},      {"help", 'h', false}};

}  // namespace

const Command mergecommand = {
    "merge",
    "merge --list FILE [--server NAME] LOG...",
    "add the pairs of the logs to the IP list FILE, and\nrecord their sightings in the player history",
    "Usage: talvo-logutil-cli merge --list FILE [--server NAME [--history DB] [--date DATE]]\n"
    "       [--from-history DB [--since DATE]] [OPTION]... LOG...\n",
    "Adds the pairs of the server logs to the IP list FILE and writes it as Over-Write Values\n"
    "to IP List writes it after Add IP List to Logged Values: ordered, without repeats, one\n"
    "\"alias, address\" line ended by CR LF a pair that has both. A missing FILE is created. The\n"
    "new list takes the old one's place only once it is complete, so on any failure FILE stays\n"
    "as it was; a LOG is never written over. Prints how many pairs the list had, has now, and\n"
    "how many are new. A LOG may be - for standard input, and may be compressed with gzip,\n"
    "bzip2, xz or zstd; a LOG of other lines alone is warned of.\n"
    "FILE is locked while it changes (flock on FILE itself): a merge into a list that another\n"
    "merge or the window is changing waits its turn, so no pair of either is lost.\n"
    "\n"
    "  -l, --list FILE      the IP list (a file, not standard input)\n"
    "  -n, --dry-run        print the new pairs only, and change nothing (takes no lock)\n"
    "  -q, --quiet          print no counts and no notes: only failures, and the warning of a\n"
    "                       LOG that holds no connect line (a dry run still prints its pairs)\n"
    "  -w, --wait SECONDS   wait at most this long for another program to let go of FILE\n"
    "                       (default 600), then fail with status 3, FILE unchanged\n"
    "  -j, --jobs N         read the logs on N threads (default: the processors, at most 8);\n"
    "                       the list is the same whatever N is\n"
    "      --server NAME    record every connect line of the LOGs in the player history as\n"
    "                       seen on server NAME, in the same change as the list; a log\n"
    "                       recorded before adds nothing again under any name, compressed or\n"
    "                       not, and one that has grown adds only its new lines\n"
    "      --date DATE      the day (YYYY-MM-DD) of the first stamped line of each LOG; by\n"
    "                       default the last stamped line falls on the day of the LOG's\n"
    "                       modification time\n"
    "      --from-history DB  add every pair that the history DB holds (an SQLite file or a\n"
    "                       PostgreSQL URI), as the pairs of a log are added\n"
    "      --since DATE     with --from-history, only the pairs seen on DATE or later\n"
    "Pairs of players the history has forgotten are left out, and counted.\n",
    options,
    merge,
    false,
    false,
    nullptr,
    true,
};

}  // namespace logutil::cli
