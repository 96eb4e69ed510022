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
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/readfiles.hpp"
#include "files/iplistfile.hpp"
#include "pairs/combine.hpp"
#include "runtime/filelock.hpp"
#include "runtime/keptfiles.hpp"
#include "runtime/regularfile.hpp"
#include "runtime/savefile.hpp"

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
    if (dryrun) {
        writepairs(stdout, *chosen, fresh, *escape);
        return finish(fresh.count > 0 ? done : nothingfound);
    }
    if (std::string problem; !replacefile(path, iplistrecords(result), nullptr, &problem)) {
        message(path, "cannot write the IP list, which is left as it was", problem);
        return fileerror;
    }
    const std::int32_t has = completecount(result);
    if (quiet) {
        return finish(done);
    }
    if (*chosen == Format::json) {
        std::printf("{\"before\": %d, \"after\": %d, \"new\": %d}\n", had, has, fresh.count);
    } else {
        std::printf("%s: %s before, %d after, %d new\n", printable(path).c_str(),
                    counted(had, "pair", "pairs").c_str(), has, fresh.count);
    }
    return finish(done);
}

constexpr OptionRule options[] = {{"list", 'l', true},   {"dry-run", 'n', false},
                                  {"quiet", 'q', false}, {"wait", 'w', true},
                                  {"format", 'f', true}, jobsoption,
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
    "  -w, --wait SECONDS   wait at most this long for another program to let go of FILE\n"
    "                       (default 600), then fail with status 3, FILE unchanged\n"
    "  -j, --jobs N         read the logs on N threads (default: the processors, at most 8);\n"
    "                       the list is the same whatever N is\n",
    options,
    merge,
};

}  // namespace logutil::cli
