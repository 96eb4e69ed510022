#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/commandlist.hpp"
#include "cli/formats.hpp"
#include "cli/listmerge.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/readfiles.hpp"
#include "runtime/keptfiles.hpp"
#include "runtime/regularfile.hpp"

namespace logutil::cli {

namespace {

// Nightly merges of several servers start at the same minute: each waits its turn this long.
constexpr std::int64_t defaultwait = 600;
constexpr std::int64_t mostwait = 24 * 60 * 60;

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
        const int status = mergeintolist(path, logged, std::chrono::seconds(*wait), dropincomplete,
                                         merged, " of --wait");
        if (status != done) {
            return status;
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
