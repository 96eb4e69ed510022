#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/commandlist.hpp"
#include "cli/formats.hpp"
#include "cli/historyframe.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/readfiles.hpp"
#include "files/compressedsource.hpp"
#include "files/inputfile.hpp"
#include "files/iplistfile.hpp"
#include "files/listpieces.hpp"
#include "files/listupdate.hpp"
#include "files/logreader.hpp"
#include "history/logrecording.hpp"
#include "pairs/combine.hpp"
#include "runtime/filerange.hpp"
#include "runtime/keptfiles.hpp"
#include "runtime/linereader.hpp"
#include "runtime/parallel.hpp"
#include "runtime/regularfile.hpp"

namespace logutil::cli {

namespace {

bool complete(const PairList& pairs, std::int32_t i) {
    return completepair(pairs.aliases[i], pairs.addresses[i]);
}

// Pieces of a list of count pairs to spread over jobs threads: the first pair of each and the end.
std::vector<std::int32_t> piecesof(std::int32_t count, unsigned jobs) {
    constexpr std::int32_t leastpiece = 1 << 16;
    const auto pieces = std::clamp<std::int64_t>(count / leastpiece, 1, std::int64_t{jobs});
    std::vector<std::int32_t> firsts;
    for (std::int64_t k = 0; k <= pieces; ++k) {
        firsts.push_back(static_cast<std::int32_t>(count * k / pieces));
    }
    return firsts;
}

std::int32_t completecount(const PairList& pairs, unsigned jobs) {
    const std::vector<std::int32_t> firsts = piecesof(pairs.count, jobs);
    std::vector<std::int32_t> counts(firsts.size() - 1, 0);
    runparallel(counts.size(), jobs, [&](std::size_t k) {
        for (std::int32_t i = firsts[k]; i < firsts[k + 1]; ++i) {
            counts[k] += complete(pairs, i) ? 1 : 0;
        }
    });
    return std::accumulate(counts.begin(), counts.end(), 0);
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
// address. Pieces of after are looked up on threads of their own, each from where its first pair
// stands in before.
PairList added(const PairList& after, const PairList& before, unsigned jobs) {
    using Key = std::pair<std::string_view, std::string_view>;
    const auto key = [](const PairList& p, std::int32_t k) {
        return Key(p.aliases[k], p.addresses[k]);
    };
    const std::vector<std::int32_t> firsts = piecesof(after.count, jobs);
    std::vector<PairList> found(firsts.size() - 1);
    runparallel(found.size(), jobs, [&](std::size_t piece) {
        PairList& pairs = found[piece];
        std::int32_t j = 0;
        if (firsts[piece] < after.count) {
            // The first pair of before that is not before the piece's first.
            std::int32_t hi = before.count;
            const Key first = key(after, firsts[piece]);
            while (j < hi) {
                const std::int32_t mid = j + (hi - j) / 2;
                if (key(before, mid) < first) {
                    j = mid + 1;
                } else {
                    hi = mid;
                }
            }
        }
        for (std::int32_t i = firsts[piece]; i < firsts[piece + 1]; ++i) {
            while (j < before.count && key(before, j) < key(after, i)) {
                ++j;
            }
            if (complete(after, i) && (j == before.count || key(before, j) != key(after, i))) {
                pairs.aliases.push_back(after.aliases[i]);
                pairs.addresses.push_back(after.addresses[i]);
            }
        }
    });
    PairList pairs;
    for (const PairList& piece : found) {
        for (std::int32_t i = 0; i < slotcount(piece.aliases); ++i) {
            pairs.aliases.push_back(piece.aliases[i]);
            pairs.addresses.push_back(piece.addresses[i]);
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
    // The rows of the logs, written into the history's change on a thread of their own while
    // the list is merged; whether that went well is known once it has been waited for.
    std::vector<history::Sighting> rows;
    std::thread writer;
    bool writeok = true;

    Recording() = default;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording() {
        if (writer.joinable()) {
            writer.join();
        }
    }
};

// Waits for the rows of the logs to be written; false, with the problem reported once, when they
// could not be.
bool rowswritten(Recording& recording) {
    if (recording.writer.joinable()) {
        recording.writer.join();
        if (!recording.writeok) {
            message(shownhistory(recording.place), "cannot record the logs",
                    recording.store->problem());
        }
    }
    return recording.writeok;
}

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

// Reads the logs, as readlogs does, and starts recording the sightings of their new lines for
// the server, in the history's change that the caller commits once rowswritten has waited for
// them. False, with the problem reported.
bool recordlogs(const std::vector<std::string>& names, Recording& recording, unsigned jobs,
                PairList& logged) {
    if (!history::locklogs(*recording.store, names)) {
        message(shownhistory(recording.place), "cannot record the logs",
                recording.store->problem());
        return false;
    }
    std::vector<PairList> pairs;
    std::vector<history::Sighting> all;
    std::size_t sighted = 0;  // logs that gave sightings
    for (const std::string& name : names) {
        const std::string shown = shownname(name);
        InputFile file;
        if (!file.open(name, Input::log)) {
            message(shown, "cannot read the log", file.problem());
            return false;
        }
        history::LogReading reading;
        std::string problem;
        const std::size_t had = pairs.size();
        if (!history::readlog(*recording.store, file, logclock(name, recording.date), {jobs},
                              &pairs, reading, problem)) {
            message(shown, "cannot read the log",
                    problem == "cannot read the log" ? file.problem() : problem);
            return false;
        }
        if (reading.recorded + reading.before == 0 && reading.state.length > 0 &&
            std::all_of(pairs.begin() + static_cast<std::ptrdiff_t>(had), pairs.end(),
                        [](const PairList& part) { return part.count == 0; })) {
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
        if (reading.sightings.empty()) {
            continue;
        }
        ++sighted;
        if (all.empty() && recording.forgotten.empty()) {
            // The first log's sightings are taken whole, as they are.
            all = std::move(reading.sightings);
            continue;
        }
        all.reserve(all.size() + reading.sightings.size());
        for (history::Sighting& sighting : reading.sightings) {
            if (!recording.forgotten.forgets(sighting.alias, sighting.address)) {
                all.push_back(std::move(sighting));
            }
        }
    }
    // One row a pair: the logs' sightings of the same pair are added up, in place. Each log's
    // are in order already, and one for each pair, so those of one log are the rows as they are.
    const auto inorder = [](const history::Sighting& a, const history::Sighting& b) {
        return std::tie(a.alias, a.address) < std::tie(b.alias, b.address);
    };
    if (sighted > 1) {
        if (!std::is_sorted(all.begin(), all.end(), inorder)) {
            std::sort(all.begin(), all.end(), inorder);
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (kept > 0 && all[kept - 1].alias == all[i].alias &&
                all[kept - 1].address == all[i].address) {
                history::Sighting& row = all[kept - 1];
                row.first = std::min(row.first, all[i].first);
                row.last = std::max(row.last, all[i].last);
                row.times += all[i].times;
            } else {
                if (kept != i) {
                    all[kept] = std::move(all[i]);
                }
                ++kept;
            }
        }
        all.resize(kept);
    }
    // Nothing else uses the store until the rows are written.
    recording.rows = std::move(all);
    recording.writer = std::thread([&recording] {
        recording.writeok = recording.store->record(recording.server, recording.rows);
    });
    logged = loggedvalues(pairs, jobs);
    return true;
}

// A merge of the logs' pairs into a list, as it is written, and what it counts.
struct Merged {
    PairList fresh;   // the pairs of the logs the list lacks
    PairList result;  // the list as it is written
    std::int32_t had = 0;
    std::int32_t has = 0;
    std::int32_t dropped = 0;  // entries that are no pair, left out
};

// A problem of a merge, told as message() tells it.
struct Problem {
    std::string text;
    std::string reason;
};

constexpr const char* notwritten = "cannot write the IP list, which is left as it was";

// Merges logged into the list that pieces hold in file order; false, with the problem, when the
// list holds entries that are no pair and dropincomplete is not given: a list of other lines
// would otherwise be emptied. lineof gives the line of an entry, to show the first such one. On
// jobs threads, with the same result whatever their number.
bool mergelist(std::vector<PairList> pieces, const std::function<std::string(std::int32_t)>& lineof,
               const PairList& logged, bool dropincomplete, unsigned jobs, Merged& merged,
               Problem& problem) {
    std::int32_t first = -1;
    std::int32_t before = 0;
    for (const PairList& piece : pieces) {
        const std::int32_t dropped = piece.count - completecount(piece, jobs);
        for (std::int32_t i = 0; first < 0 && dropped > 0; ++i) {
            first = complete(piece, i) ? -1 : before + i;
        }
        merged.dropped += dropped;
        before += piece.count;
    }
    if (merged.dropped > 0 && !dropincomplete) {
        problem.text = "the IP list is left as it was: " +
                       counted(merged.dropped, "line is not", "lines are not") +
                       " \"alias, address\" (the first: '" + lineof(first) +
                       "'); --drop-incomplete leaves such lines out";
        return false;
    }
    // A big list is put in order in the slots it was read into and merged with the logs' pairs
    // from there, each piece's slots let go as the merge passes them.
    if (PairList all; mergedpieces(logged, pieces, jobs, merged.result, all)) {
        pieces.clear();
        merged.has = completecount(merged.result, jobs);
        merged.fresh.aliases.sharetexts(all.aliases);
        merged.fresh.addresses.sharetexts(all.addresses);
        for (std::int32_t i = 0; i < all.count; ++i) {
            if (complete(all, i)) {
                merged.fresh.aliases.pushslot(all.aliases.slotdata()[i]);
                merged.fresh.addresses.pushslot(all.addresses.slotdata()[i]);
            }
        }
        merged.fresh.count = slotcount(merged.fresh.aliases);
        // The list's pairs with both texts are those written that are not new.
        merged.had = merged.has - completecount(all, jobs);
        return true;
    }
    // Otherwise the list is put in order on its own and let go, and the logs' pairs are then
    // merged with it: the pairs written are those of combining the two, and no more than two
    // arrays as big as the list are held at once (a big list's slots dwarf the logs' pairs).
    PairList ordered = combined(pieces, jobs);
    pieces.clear();
    merged.had = completecount(ordered, jobs);
    // The new pairs are those of the logs that the list lacks, found before the list takes them.
    merged.fresh = added(logged, ordered, jobs);
    merged.result = mergedinto(logged, std::move(ordered), jobs);
    merged.has = completecount(merged.result, jobs);
    return true;
}

// The list locked for a merge, read from the file itself in pieces on jobs threads; false, with
// the problem, when it cannot be read or is compressed (a merge would write over it with what
// its compressed bytes read as). What to tell of its lines without a blank after their comma
// goes to unspaced.
bool readlocked(const ReadAt& file, unsigned jobs, std::vector<PairList>& pieces, Problem& problem,
                std::string& unspaced) {
    RangeSource source(file, 0, RangeSource::toend);
    PeekedSource peeked(source);
    const Compression compression = compressionof(peeked.peek(compressionmagicsize));
    if (compression != Compression::none) {
        problem = {"cannot read the IP list",
                   "it is compressed with " + std::string(compressionname(compression))};
        return false;
    }
    std::int64_t count = 0;
    if (std::string reason; !readlistpieces(file, jobs, pieces, reason, listrange, &count)) {
        problem = {"cannot read the IP list", reason};
        return false;
    }
    unspaced.clear();
    if (count > 0) {
        RangeSource again(file, 0, RangeSource::toend);
        LineReader reader(again);
        unspaced = unspacedwarning(reader);
    }
    return true;
}

// The line of an entry of the list at path, or of the file read through file.
std::string entryline(const ReadAt* file, const std::string& path, std::int32_t entry) {
    if (file != nullptr) {
        RangeSource source(*file, 0, RangeSource::toend);
        LineReader reader(source);
        return iplistline(reader, entry);
    }
    InputFile list;
    if (!list.open(path, Input::list)) {
        return {};
    }
    LineReader reader(list.source());
    return iplistline(reader, entry);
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
    const bool dropincomplete = arguments.has("drop-incomplete");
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
        std::string reason;
        if (arguments.value("from-history").empty()) {
            return usage("merge", "the history is empty (--from-history DB)");
        }
        source = history::placeof(arguments.value("from-history"), path, reason);
        if (!source) {
            return usage("merge", "--from-history: " + reason);
        }
    }
    // With --server the logs are read under the list's lock, as they are recorded; otherwise
    // before it, as ever.
    const bool recordit = !recording.server.empty() && !dryrun;
    PairList logged;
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
        for (const history::LastSeen& pair : seen) {
            fleetpairs.aliases.push_back(pair.alias);
            fleetpairs.addresses.push_back(pair.address);
        }
        fleetpairs.count = slotcount(fleetpairs.aliases);
        if (!recordit) {
            logged = loggedvalues({logged, fleetpairs}, *threads);
        }
    }
    // A history beside the list (or named) tells which players are forgotten, whether or not this
    // merge records; with --server it is made when missing, and its change is kept only once the
    // list is written.
    recording.place = *place;
    if (recordit || history::present(*place)) {
        // A database that holds no history yet has forgotten nobody.
        bool empty = false;
        recording.store =
            openhistory(*place, recordit ? history::Access::write : history::Access::read,
                        std::chrono::seconds(*wait), path, recordit ? nullptr : &empty);
        std::string reason;
        if (recording.store == nullptr && !empty) {
            return fileerror;
        }
        // A dry run takes no lock, and reads who is forgotten at once; a merge reads it under
        // the list's lock, where a forget keeps its change, and in its own change when it
        // records, so that a player forgotten before the merge records is left out.
        if (dryrun && recording.store != nullptr &&
            !recording.forgotten.load(*recording.store, reason)) {
            message(shownhistory(*place), "cannot read the history", reason);
            return fileerror;
        }
    }
    std::int32_t forgottenpairs = dryrun ? history::leaveout(logged, recording.forgotten) : 0;
    // Recorded once, under the lock, however often the list update starts again.
    bool recorded = false;
    bool recordfailed = false;
    const auto record = [&] {
        if (recorded) {
            return true;
        }
        recorded = true;
        std::string reason;
        if (!recordit) {
            if (recording.store != nullptr && !recording.forgotten.load(*recording.store, reason)) {
                message(shownhistory(*place), "cannot read the history", reason);
                return false;
            }
            forgottenpairs = history::leaveout(logged, recording.forgotten);
            return true;
        }
        if (!recording.store->begin() || !recording.store->lockplayers(false)) {
            message(shownhistory(*place), "cannot record the logs", recording.store->problem());
            return false;
        }
        if (!recording.forgotten.load(*recording.store, reason)) {
            message(shownhistory(*place), "cannot read the history", reason);
            return false;
        }
        if (!recordlogs(arguments.operands, recording, *threads, logged)) {
            return false;
        }
        if (source) {
            logged = loggedvalues({logged, fleetpairs}, *threads);
        }
        forgottenpairs = history::leaveout(logged, recording.forgotten);
        return true;
    };
    Merged merged;
    Problem problem;
    if (dryrun) {
        // A dry run changes nothing, and so takes no lock.
        std::vector<PairList> list(1);
        if (!readlist(path, true, list[0])) {
            return fileerror;
        }
        if (!mergelist(
                std::move(list),
                [&](std::int32_t entry) { return entryline(nullptr, path, entry); }, logged,
                dropincomplete, *threads, merged, problem)) {
            message(path, problem.text, problem.reason);
            return fileerror;
        }
    } else {
        // Held from before the list is read until the new list has taken its place, so that
        // another merge into the list waits, and starts from what this one wrote.
        std::string unspaced;
        ListChange change;
        change.wait = std::chrono::seconds(*wait);
        change.tries = listtries;
        change.make = [&](const ReadAt* file) {
            merged = Merged();
            if (!record()) {
                recordfailed = true;
                return ListContents{ListContents::Kind::decline, {}};
            }
            ListContents contents = [&] {
                std::vector<PairList> list;
                if (file != nullptr && !readlocked(*file, *threads, list, problem, unspaced)) {
                    return ListContents{ListContents::Kind::decline, {}};
                }
                if (!mergelist(
                        std::move(list),
                        [&](std::int32_t entry) { return entryline(file, path, entry); }, logged,
                        dropincomplete, *threads, merged, problem)) {
                    return ListContents{ListContents::Kind::decline, {}};
                }
                // A merge that adds nothing leaves the list as it is, untouched.
                if (file != nullptr && merged.fresh.count == 0 && merged.dropped == 0) {
                    return ListContents{ListContents::Kind::nochange, {}};
                }
                return ListContents{ListContents::Kind::write,
                                    std::make_shared<const IpListRecords>(merged.result, *threads)};
            }();
            // The list is let go only once the history holds the logs' rows: a history that
            // could not take them leaves the list as it was.
            if (recordit && !rowswritten(recording)) {
                recordfailed = true;
                return ListContents{ListContents::Kind::decline, {}};
            }
            return contents;
        };
        const ListResult result = updatelist(path, change);
        // Told once the list is let go, however often it was read.
        if (!unspaced.empty()) {
            message(path, unspaced);
        }
        switch (result.outcome) {
            case ListOutcome::written:
            case ListOutcome::unchanged:
                break;
            case ListOutcome::declined:
                if (!recordfailed) {
                    message(path, problem.text, problem.reason);
                }
                return fileerror;
            case ListOutcome::islog:
                message(path, "the IP list is one of the logs, and a log is never written over");
                return usageerror;
            case ListOutcome::busy:
                message(path, notwritten,
                        "another program still holds it after " +
                            counted(*wait, "second", "seconds") + " of --wait");
                return fileerror;
            case ListOutcome::changed:
            case ListOutcome::interfered:
                message(path, notwritten,
                        "another program changed it again and again while it was merged into");
                return fileerror;
            case ListOutcome::unsafe:
                message(path, "root does not write the IP list, which is left as it was",
                        result.problem);
                return fileerror;
            case ListOutcome::failed:
                message(path, notwritten, result.problem);
                return fileerror;
        }
    }
    // The history's change is kept once the list holds the pairs: a list that could not be
    // written leaves the history as it was, so that the next merge records the logs then.
    if (recordit && !recording.store->commit()) {
        message(shownhistory(*place), "cannot record the logs, the history is left as it was",
                recording.store->problem());
        return fileerror;
    }
    if (forgottenpairs > 0 && !quiet) {
        message(path, counted(forgottenpairs, "pair", "pairs") +
                          " of forgotten players left out, as the history asks");
    }
    if (merged.dropped > 0 && !quiet) {
        message(path, counted(merged.dropped, "entry has", "entries have") +
                          " no alias or no address and " + (merged.dropped == 1 ? "is" : "are") +
                          " left out of the list");
    }
    if (dryrun) {
        writepairs(stdout, *chosen, merged.fresh, *escape);
        return finish(merged.fresh.count > 0 ? done : nothingfound);
    }
    if (quiet) {
        return finish(done);
    }
    if (*chosen == Format::json) {
        std::printf("{\"before\": %d, \"after\": %d, \"new\": %d", merged.had, merged.has,
                    merged.fresh.count);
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
                    counted(merged.had, "pair", "pairs").c_str(), merged.has, merged.fresh.count);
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

constexpr OptionRule options[] = {{"list", 'l', true},
                                  {"dry-run", 'n', false},
                                  {"quiet", 'q', false},
                                  {"drop-incomplete", 'D', false},
                                  {"wait", 'w', true},
                                  {"format", 'f', true},
                                  jobsoption,
                                  {"server", 0, true},
                                  historyoption,
                                  {"date", 0, true},
                                  {"from-history", 0, true},
                                  {"since", 0, true},
                                  {"help", 'h', false}};

}  // namespace

const Command mergecommand = {
    "merge",
    "merge --list FILE [--server NAME] LOG...",
    "add the pairs of the logs to the IP list FILE, and\nrecord their sightings in the player "
    "history",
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
    "  -D, --drop-incomplete  leave out of FILE its lines that are no \"alias, address\" pair;\n"
    "                       without it, a FILE with such lines is refused, status 3, unchanged\n"
    "  -w, --wait SECONDS   wait at most this long for another program to let go of FILE\n"
    "                       (default 600), then fail with status 3, FILE unchanged\n"
    "  -j, --jobs N         read the logs on N threads (default: the processors, at most 32);\n"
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
