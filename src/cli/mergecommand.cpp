#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "cli/commandlist.hpp"
#include "cli/commands.hpp"
#include "files/iplistfile.hpp"
#include "pairs/combine.hpp"
#include "runtime/savefile.hpp"

namespace logutil::cli {

namespace {

bool complete(const PairList& pairs, std::int32_t i) {
    return !pairs.aliases[i].empty() && !pairs.addresses[i].empty();
}

std::int32_t completecount(const PairList& pairs) {
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        count += complete(pairs, i) ? 1 : 0;
    }
    return count;
}

// The pairs with both texts of after that before lacks; both are ordered by alias and then by
// address, and before's pairs are all in after.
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
    // The list file must never take the place of a server log it is made from.
    for (const std::string& log : arguments.operands) {
        if (log != "-" && samefile(path, log)) {
            message(path, "the IP list is one of the logs, and a log is never written over");
            return usageerror;
        }
    }
    const auto threads = jobs(arguments, "merge");
    if (!threads) {
        return usageerror;
    }
    PairList logged;
    PairList list;
    if (!readlogs(arguments.operands, logged, *threads) || !readlist(path, true, list)) {
        return fileerror;
    }
    const PairList result = combined(logged, list);
    const PairList before = combined({}, list);
    const PairList fresh = added(result, before);
    if (const std::int32_t dropped = list.count - completecount(list); dropped > 0 && !quiet) {
        message(path, dropped == 1
                          ? "1 entry has no alias or no address and is left out of the list"
                          : std::to_string(dropped) +
                                " entries have no alias or no address and "
                                "are left out of the list");
    }
    if (arguments.has("dry-run")) {
        writepairs(stdout, *chosen, fresh, *escape);
        return finish(fresh.count > 0 ? done : nothingfound);
    }
    if (std::string problem; !replacefile(path, iplistrecords(result), nullptr, &problem)) {
        message(path, "cannot write the IP list, which is left as it was", problem);
        return fileerror;
    }
    const std::int32_t had = completecount(before);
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

constexpr OptionRule options[] = {
    {"list", 'l', true}, {"dry-run", 'n', false}, {"quiet", 'q', false}, {"format", 'f', true},
    jobsoption,          {"help", 'h', false}};

}  // namespace

const Command mergecommand = {
    "merge",
    "Usage: talvo-logutil-cli merge --list FILE [OPTION]... LOG...\n",
    "Adds the pairs of the server logs to the IP list FILE and writes it as Over-Write Values\n"
    "to IP List writes it after Add IP List to Logged Values: ordered, without repeats, one\n"
    "\"alias, address\" line ended by CR LF a pair that has both. A missing FILE is created. The\n"
    "new list takes the old one's place only once it is complete, so on any failure FILE stays\n"
    "as it was; a LOG is never written over. Prints how many pairs the list had, has now, and\n"
    "how many are new. A LOG may be - for standard input, and may be compressed with gzip,\n"
    "bzip2, xz or zstd; a LOG of other lines alone is warned of.\n"
    "\n"
    "  -l, --list FILE      the IP list (a file, not standard input)\n"
    "  -n, --dry-run        print the new pairs only, and change nothing\n"
    "  -q, --quiet          print no counts and no notes: only failures, and the warning of a\n"
    "                       LOG that holds no connect line (a dry run still prints its pairs)\n"
    "  -j, --jobs N         read the logs on N threads (default: the processors, at most 8);\n"
    "                       the list is the same whatever N is\n",
    options,
    merge,
};

}  // namespace logutil::cli
