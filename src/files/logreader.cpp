#include "files/logreader.hpp"

#include "files/logline.hpp"
#include "pairs/mergedistinct.hpp"

namespace logutil {

namespace {

template <typename Pairs>
std::size_t readconnections(LineReader& log, Pairs& pairs) {
    // Only lines that hold the marker where an alias may stand can be accepted, so the reader
    // searches the file for the marker and looks at those lines alone. Repeated pairs are dropped
    // as they are read: duplicate removal would drop them anyway, and a big log repeats the same
    // few pairs many thousand times. A line without "(" as its 20th character is passed over as
    // it streams past, so a run of bytes without a line end (what a log rotated by copying and
    // truncating starts with) costs no more than a block, and the NUL bytes of such a hole before
    // a line are no part of it. The last line counts only with its line end: the server may still
    // be writing it.
    const LineReader::Wanted connectionlines{aliasstart - 1, '(', true, true};
    std::string_view line;
    std::size_t marker;
    std::size_t connections = 0;
    while (log.readlinewith(connectionmarker, aliasstart, line, marker, connectionlines)) {
        if (const auto pair = parseconnectionline(line, marker)) {
            pairs.add(pair->alias, pair->address);
            ++connections;
        }
    }
    return connections;
}

}  // namespace

std::size_t readlogpairs(LineReader& log, DistinctPairs& pairs) {
    return readconnections(log, pairs);
}

std::size_t readlogpairs(LineReader& log, SharedPairs::Reader& pairs) {
    return readconnections(log, pairs);
}

PairList loggedvalues(DistinctPairs& pairs) {
    PairList logged = pairs.takesorted();
    dropaloneemptypair(logged);
    return logged;
}

PairList loggedvalues(const std::vector<PairList>& parts, unsigned jobs) {
    // An empty pair alone in a part may stand beside others in the whole, so it is dropped only
    // from the whole.
    PairList logged = mergeddistinct(parts, jobs);
    dropaloneemptypair(logged);
    return logged;
}

}  // namespace logutil
