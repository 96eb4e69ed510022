// The server log reader on arbitrary bytes: the line reader, with blocks small enough to cut every
// line end, gives the lines of a plain reading; Load Log File gives exactly the distinct pairs of
// the connection lines among them (the last only with its line end), sorted by alias and then
// address, with one empty spare slot.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.hpp"
#include "runtime/linereader.hpp"
#include "support/fakes.hpp"
#include "support/openfiles.hpp"
#include "support/pairs.hpp"
#include "support/reference.hpp"
#include "support/tempdir.hpp"

namespace logutil::fuzzing {
namespace {

using Pair = std::pair<std::string, std::string>;

// The pair of a connection line: "(" as the 20th character, then the alias up to the first
// " connected from" that begins at position 21 or later, then one character that is dropped, then
// the address up to the last character, which is dropped too.
bool referencepair(const std::string& line, Pair& pair) {
    const std::string marker = " connected from";
    if (line.size() < 20 || line[19] != '(') {
        return false;
    }
    const std::size_t at = line.find(marker, 20);
    if (at == std::string::npos) {
        return false;
    }
    pair.first = line.substr(20, at - 20);
    const std::size_t from = at + marker.size() + 1;
    pair.second = from < line.size() ? line.substr(from, line.size() - from - 1) : "";
    return true;
}

void checklinereader(const std::string& path, std::string_view bytes,
                     const std::vector<std::string>& lines) {
    // A block of 2 to 17 bytes, so line ends fall on every kind of block boundary.
    const std::size_t blocksize =
        2 + (bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % 16);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    check(file != nullptr, "the written log opens");
    FileSource source(file);
    LineReader reader(source, blocksize);
    std::vector<std::string> read;
    while (!reader.atend()) {
        read.emplace_back(reader.readline());
    }
    check(!reader.failed(), "reading the log does not fail");
    std::fclose(file);
    check(read == lines, "the line reader gives the lines of a plain reading");
}

void checkload(const std::string& path, std::string_view bytes,
               const std::vector<std::string>& lines) {
    std::set<Pair> distinct;
    // A last line without a line end may still be being written, and is left out.
    const bool unended = !bytes.empty() && bytes.back() != '\r' && bytes.back() != '\n';
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        Pair pair;
        if (!(unended && i + 1 == lines.size()) && referencepair(line, pair)) {
            distinct.insert(pair);
        }
    }
    // An empty alias with an empty address is only kept beside some other pair.
    if (distinct.size() == 1 && *distinct.begin() == Pair()) {
        distinct.clear();
    }
    const testing::Pairs expected(distinct.begin(), distinct.end());

    testing::Harness h;
    Workspace& w = h.workspace;
    w.logfilepath = path;
    w.loadlogfile();

    check(testing::nofileopenunder(std::filesystem::path(path).parent_path()), "the log is closed");
    if (bytes.empty()) {
        check(h.dialogs.messages.size() == 1 && w.logloaded == 0 && w.loggedcount == 0,
              "an empty log is refused with one message");
        return;
    }
    check(h.dialogs.messages.empty(), "a log that is not empty loads without a message");
    check(w.logloaded == 1, "logloaded is 1");
    check(h.controls.indicator == "Duplicate Log Values Removed", "the last stage is shown");
    check(testing::loggedpairs(w) == expected, "the distinct connection pairs, sorted");
    check(
        w.loggedaliases.size() == expected.size() + 1 && w.loggedips.size() == expected.size() + 1,
        "one slot more than pairs");
    check(w.loggedaliases.back().empty() && w.loggedips.back().empty(), "the spare slot is empty");
}

}  // namespace
}  // namespace logutil::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace logutil;
    static const testing::TempDir dir;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = dir.write("server.log", bytes);
    const std::vector<std::string> lines = testing::referencelines(bytes);
    fuzzing::checklinereader(path, bytes, lines);
    fuzzing::checkload(path, bytes, lines);
    return 0;
}
