#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "cli/commandlist.hpp"
#include "cli/commands.hpp"
#include "files/iplistfile.hpp"
#include "pairs/combine.hpp"
#include "runtime/savefile.hpp"
#include "workspace/messages.hpp"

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
    if (!chosen) {
        return usageerror;
    }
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
            message(path, messages::samepath);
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
    const std::int32_t dropped = list.count - completecount(list);
    // The list is put in order on its own and let go, and the logs' pairs are merged into it in
    // one pass: the pairs written are those of combining the two, and no more than two arrays as
    // big as the list are held at once (a big list's slots dwarf the logs' pairs).
    PairList before = combined({}, list);
    list = PairList();
    const PairList result = combined(logged, before);
    const PairList fresh = added(result, before);
    const std::int32_t had = completecount(before);
    before = PairList();
    if (dropped > 0) {
        message(path, std::to_string(dropped) +
                          " entries have no alias or no address and are left out of the list");
    }
    if (arguments.has("dry-run")) {
        writepairs(stdout, *chosen, fresh);
        return finish(fresh.count > 0 ? done : nothingfound);
    }
    if (!replacefile(path, iplistrecords(result))) {
        message(path, messages::listfilenotwritten);
        return fileerror;
    }
    const std::int32_t has = completecount(result);
    if (*chosen == Format::json) {
        std::printf("{\"before\": %d, \"after\": %d, \"new\": %d}\n", had, has, fresh.count);
    } else {
        std::printf("%s: %d pairs before, %d after, %d new\n", path.c_str(), had, has, fresh.count);
    }
    return finish(done);
}

constexpr OptionRule options[] = {
    {"list", 'l', true}, {"dry-run", 'n', false}, {"format", 'f', true}, jobsoption,
    {"help", 'h', false}};

}  // namespace

const Command mergecommand = {
    "merge",
    "Usage: talvo-logutil-cli merge --list FILE [OPTION]... LOG...\n",
    "Adds the pairs of the server logs to the IP list FILE and writes it as Over-Write Values\n"
    "to IP List writes it after Add IP List to Logged Values: ordered, without repeats, one\n"
    "\"alias, address\" line ended by CR LF a pair that has both. A missing FILE is created. The\n"
    "new list takes the old one's place only once it is complete, so on any failure FILE stays\n"
    "as it was; a LOG is never written over. Prints how many pairs the list had, has now, and\n"
    "how many are new. A LOG may be - for standard input, and may be compressed with gzip.\n"
    "\n"
    "  -l, --list FILE      the IP list (a file, not standard input)\n"
    "  -n, --dry-run        print the new pairs only, and change nothing\n"
    "  -j, --jobs N         read the logs on N threads (default: the processors, at most 8);\n"
    "                       the list is the same whatever N is\n",
    options,
    merge,
};

}  // namespace logutil::cli
