// The server log reader on arbitrary bytes, read from memory through the line reader with blocks
// small enough to cut every line end: exactly the distinct pairs of the connection lines (the last
// only with its line end), sorted by alias and then address; and the same pairs when the log is cut
// into ranges read apart and merged. (The IP list target checks the lines the line reader gives.)
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.hpp"
#include "files/logreader.hpp"
#include "runtime/bytesource.hpp"
#include "runtime/filerange.hpp"
#include "runtime/linereader.hpp"
#include "support/memoryat.hpp"
#include "support/reference.hpp"

namespace logutil::fuzzing {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// The pair of a connection line: "(" as the 20th character, then the alias up to the first
// " connected from" that begins at position 21 or later, then one character that is dropped, then
// the address up to the last character, which is dropped too.
bool referencepair(std::string_view line, Pair& pair) {
    constexpr std::string_view marker = " connected from";
    // NUL bytes that begin a line are the hole a copytruncate leaves, no part of the line.
    line.remove_prefix(std::min(line.find_first_not_of('\0'), line.size()));
    if (line.size() < 20 || line[19] != '(') {
        return false;
    }
    const std::size_t at = line.find(marker, 20);
    if (at == std::string_view::npos) {
        return false;
    }
    pair.first = line.substr(20, at - 20);
    const std::size_t from = at + marker.size() + 1;
    pair.second = from < line.size() ? line.substr(from, line.size() - from - 1) : "";
    return true;
}

// A block of 2 to 17 bytes, so line ends fall on every kind of block boundary, or now and then
// of four pages, which is read a whole number of pages at a time.
std::size_t blocksize(std::string_view bytes) {
    const unsigned byte = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]);
    return byte >= 240 ? 4 * 4096 : 2 + byte % 16;
}

void checkload(std::string_view bytes) {
    const std::vector<std::string_view> lines = testing::referencelines<std::string_view>(bytes);
    std::vector<Pair> distinct;
    // A last line without a line end may still be being written, and is left out.
    const bool unended = !bytes.empty() && bytes.back() != '\r' && bytes.back() != '\n';
    for (std::size_t i = 0; i + (unended ? 1 : 0) < lines.size(); ++i) {
        Pair pair;
        if (referencepair(lines[i], pair)) {
            distinct.push_back(pair);
        }
    }
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // An empty alias with an empty address is only kept beside some other pair.
    if (distinct.size() == 1 && distinct[0] == Pair()) {
        distinct.clear();
    }

    MemorySource source(bytes);
    LineReader reader(source, blocksize(bytes));
    DistinctPairs pairs;
    readlogpairs(reader, pairs);
    check(!reader.failed(), "reading the log does not fail");
    const PairList logged = loggedvalues(pairs);
    bool same = logged.count == static_cast<std::int32_t>(distinct.size());
    for (std::int32_t i = 0; same && i < logged.count; ++i) {
        same = logged.aliases[i] == distinct[i].first && logged.addresses[i] == distinct[i].second;
    }
    check(same, "the distinct connection pairs, sorted");

    // Cut at line ends into 1 to 8 ranges, each read with a reader and a set of its own and the
    // sets merged, as the command line reads a big log: the same pairs.
    const std::size_t count = 1 + (bytes.size() < 2 ? 0 : static_cast<unsigned char>(bytes[1]) % 8);
    const ReadAt readat = testing::memoryat(bytes, 1 + bytes.size() % 7);
    const std::vector<std::uint64_t> cuts = linecuts(readat, bytes.size(), count);
    check(cuts.size() == count + 1, "the cuts of the log");
    std::vector<PairList> parts;
    for (std::size_t k = 0; k < count; ++k) {
        RangeSource range(readat, cuts[k], k + 1 == count ? RangeSource::toend : cuts[k + 1]);
        LineReader rangereader(range, blocksize(bytes));
        DistinctPairs rangepairs;
        readlogpairs(rangereader, rangepairs);
        parts.push_back(rangepairs.takesorted());
    }
    const PairList merged = loggedvalues(parts, static_cast<unsigned>(count));
    same = merged.count == logged.count;
    for (std::int32_t i = 0; same && i < logged.count; ++i) {
        same = merged.aliases[i] == logged.aliases[i] && merged.addresses[i] == logged.addresses[i];
    }
    check(same, "the pairs of the log read in ranges");
}

}  // namespace
}  // namespace logutil::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    logutil::fuzzing::checkload(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
