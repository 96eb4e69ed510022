#include "cli/listmerge.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "cli/command.hpp"
#include "cli/messages.hpp"
#include "files/compressedsource.hpp"
#include "files/inputfile.hpp"
#include "files/iplistfile.hpp"
#include "files/listupdate.hpp"
#include "pairs/combine.hpp"
#include "runtime/linereader.hpp"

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

// How often a merge starts again from the list that a program that takes no lock (an editor, a
// script's >>) left, before it gives up.
constexpr int mergetries = 5;

constexpr const char* notwritten = "cannot write the IP list, which is left as it was";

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

}  // namespace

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

int mergeintolist(const std::string& path, const PairList& logged, std::chrono::seconds wait,
                  bool dropincomplete, Merged& merged, std::string_view waitedfor) {
    Problem problem;
    // Held from before the list is read until the new list has taken its place, so that
    // another merge into the list waits, and starts from what this one wrote.
    ListChange change;
    change.wait = wait;
    change.tries = mergetries;
    change.make = [&](const ReadAt* file) {
        merged = Merged();
        PairList list;
        if (file != nullptr && !readlocked(*file, list, problem)) {
            return ListContents{ListContents::Kind::decline, {}};
        }
        if (!mergelist(
                std::move(list), [&](std::int32_t entry) { return entryline(file, path, entry); },
                logged, dropincomplete, merged, problem)) {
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
                        counted(wait.count(), "second", "seconds") + std::string(waitedfor));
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
    return done;
}

}  // namespace logutil::cli
