#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/commandlist.hpp"
#include "cli/formats.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/readfiles.hpp"
#include "files/compressedsource.hpp"
#include "files/inputfile.hpp"
#include "files/iplistfile.hpp"
#include "files/listupdate.hpp"
#include "pairs/combine.hpp"
#include "runtime/filerange.hpp"
#include "runtime/keptfiles.hpp"
#include "runtime/linereader.hpp"
#include "runtime/regularfile.hpp"

namespace logutil::cli {

namespace {

// Nightly merges of several servers start at the same minute: each waits its turn this long.
constexpr std::int64_t defaultwait = 600;
constexpr std::int64_t mostwait = 24 * 60 * 60;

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

// The seconds --wait gives, the default when none; nothing, with the usage problem reported, for
// a text that is not a number of seconds from 0 to mostwait.
std::optional<std::int64_t> waitseconds(const Arguments& arguments) {
    if (!arguments.has("wait")) {
        return defaultwait;
    }
    const std::string text = arguments.value("wait");
    std::int64_t seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0 ||
        seconds > mostwait) {
        usage("merge", "--wait takes a number of seconds from 0 to " + std::to_string(mostwait) +
                           ", not '" + text + "'");
        return std::nullopt;
    }
    return seconds;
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

// How often a merge starts again from the list that a program that takes no lock (an editor, a
// script's >>) left, before it gives up.
constexpr int mergetries = 5;

constexpr const char* notwritten = "cannot write the IP list, which is left as it was";

// Merges logged into list; false, with the problem, when the list holds entries that are no pair
// and dropincomplete is not given: a list of other lines would otherwise be emptied. lineof gives
// the line of an entry, to show the first such one.
bool mergelist(PairList list, const std::function<std::string(std::int32_t)>& lineof,
               const PairList& logged, bool dropincomplete, Merged& merged, Problem& problem) {
    merged.dropped = list.count - completecount(list);
    if (merged.dropped > 0 && !dropincomplete) {
        std::int32_t first = 0;
        while (complete(list, first)) {
            ++first;
        }
        problem.text = "the IP list is left as it was: " +
                       counted(merged.dropped, "line is not", "lines are not") +
                       " \"alias, address\" (the first: '" + lineof(first) +
                       "'); --drop-incomplete leaves such lines out";
        return false;
    }
    // The list is put in order on its own and let go, and the logs' pairs are merged into its
    // slots in one pass: the pairs written are those of combining the two, and no more than two
    // arrays as big as the list are held at once (a big list's slots dwarf the logs' pairs).
    PairList before = combined({}, list);
    list = PairList();
    merged.had = completecount(before);
    // The new pairs are those of the logs that the list lacks, found before the list takes them.
    merged.fresh = added(logged, before);
    merged.result = mergedinto(logged, std::move(before));
    merged.has = completecount(merged.result);
    return true;
}

// The list locked for a merge, read from the file itself; false, with the problem, when it cannot
// be read or is compressed (a merge would write over it with what its compressed bytes read as).
bool readlocked(const ReadAt& file, PairList& list, Problem& problem) {
    RangeSource source(file, 0, RangeSource::toend);
    PeekedSource peeked(source);
    const Compression compression = compressionof(peeked.peek(compressionmagicsize));
    if (compression != Compression::none) {
        problem = {"cannot read the IP list",
                   "it is compressed with " + std::string(compressionname(compression))};
        return false;
    }
    LineReader reader(peeked);
    try {
        list = readiplist(reader);
    } catch (const std::bad_alloc&) {
        problem = {"cannot read the IP list", "not enough memory"};
        return false;
    }
    if (reader.failed()) {
        problem = {"cannot read the IP list", std::strerror(errno)};
        return false;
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
    if (arguments.operands.empty()) {
        return usage("merge", "no LOG given");
    }
    if (!logsapart(path, arguments.operands)) {
        return usageerror;
    }
    const auto threads = jobs(arguments, "merge");
    if (!threads) {
        return usageerror;
    }
    const auto wait = waitseconds(arguments);
    if (!wait) {
        return usageerror;
    }
    const bool dryrun = arguments.has("dry-run");
    PairList logged;
    if (!readlogs(arguments.operands, logged, *threads)) {
        return fileerror;
    }
    Merged merged;
    Problem problem;
    if (dryrun) {
        // A dry run changes nothing, and so takes no lock.
        PairList list;
        if (!readlist(path, true, list)) {
            return fileerror;
        }
        if (!mergelist(
                std::move(list),
                [&](std::int32_t entry) { return entryline(nullptr, path, entry); }, logged,
                dropincomplete, merged, problem)) {
            message(path, problem.text, problem.reason);
            return fileerror;
        }
    } else {
        // Held from before the list is read until the new list has taken its place, so that
        // another merge into the list waits, and starts from what this one wrote.
        ListChange change;
        change.wait = std::chrono::seconds(*wait);
        change.tries = mergetries;
        change.make = [&](const ReadAt* file) {
            merged = Merged();
            PairList list;
            if (file != nullptr && !readlocked(*file, list, problem)) {
                return ListContents{ListContents::Kind::decline, {}};
            }
            if (!mergelist(
                    std::move(list),
                    [&](std::int32_t entry) { return entryline(file, path, entry); }, logged,
                    dropincomplete, merged, problem)) {
                return ListContents{ListContents::Kind::decline, {}};
            }
            // A merge that adds nothing leaves the list as it is, untouched.
            if (file != nullptr && merged.fresh.count == 0 && merged.dropped == 0) {
                return ListContents{ListContents::Kind::nochange, {}};
            }
            return ListContents{ListContents::Kind::write, iplistrecords(merged.result)};
        };
        const ListResult result = updatelist(path, change);
        switch (result.outcome) {
            case ListOutcome::written:
            case ListOutcome::unchanged:
                break;
            case ListOutcome::declined:
                message(path, problem.text, problem.reason);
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
        std::printf("{\"before\": %d, \"after\": %d, \"new\": %d}\n", merged.had, merged.has,
                    merged.fresh.count);
    } else {
        std::printf("%s: %s before, %d after, %d new\n", printable(path).c_str(),
                    counted(merged.had, "pair", "pairs").c_str(), merged.has, merged.fresh.count);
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
                                  {"help", 'h', false}};

}  // namespace

const Command mergecommand = {
    "merge",
    "merge --list FILE LOG...",
    "add the pairs of the logs to the IP list FILE",
    "Usage: talvo-logutil-cli merge --list FILE [OPTION]... LOG...\n",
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
    "  -j, --jobs N         read the logs on N threads (default: the processors, at most 8);\n"
    "                       the list is the same whatever N is\n",
    options,
    merge,
};

}  // namespace logutil::cli
