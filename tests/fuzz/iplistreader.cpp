// The IP list reader on arbitrary bytes: Load IP List gives one entry for every line that is not
// empty, split at its first comma, and leaves the file as it was; Over-Write Values to IP List of
// those entries writes a file that reads back as every entry with both an alias and an address.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "support/fakes.hpp"
#include "support/openfiles.hpp"
#include "support/pairs.hpp"
#include "support/reference.hpp"
#include "support/tempdir.hpp"

namespace logutil::fuzzing {
namespace {

testing::Pairs referenceentries(std::string_view bytes) {
    testing::Pairs entries;
    for (const std::string& line : testing::referencelines(bytes)) {
        if (line.empty()) {
            continue;
        }
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) {
            entries.emplace_back();
        } else {
            entries.emplace_back(line.substr(0, comma),
                                 comma + 2 < line.size() ? line.substr(comma + 2) : "");
        }
    }
    return entries;
}

void checkloaded(testing::Harness& h, const testing::Pairs& expected) {
    Workspace& w = h.workspace;
    check(h.dialogs.messages.empty(), "a list that is not empty loads without a message");
    check(w.listloaded == 1, "listloaded is 1");
    check(h.controls.indicator == "IP List File Loaded", "the load is reported");
    check(testing::listpairs(w) == expected,
          "one entry a non-empty line, split at its first comma");
    check(w.listaliases.size() == expected.size() + 1 && w.listips.size() == expected.size() + 1,
          "one slot more than entries");
    check(w.listaliases.back().empty() && w.listips.back().empty(), "the spare slot is empty");
    check(testing::nofileopenunder(std::filesystem::path(w.iplistpath).parent_path()),
          "the list is closed");
}

void checkroundtrip(const testing::TempDir& dir, const testing::Pairs& entries) {
    testing::Pairs complete;
    std::string records;
    for (const auto& [alias, address] : entries) {
        if (!alias.empty() && !address.empty()) {
            complete.emplace_back(alias, address);
            records += alias + ", " + address + "\r\n";
        }
    }
    testing::Harness h;
    Workspace& w = h.workspace;
    testing::setpairs(w.loggedaliases, w.loggedips, w.loggedcount, entries);
    w.iplistpath = dir.file("written.txt");
    w.overwriteiplist();
    check(h.dialogs.messages.empty(), "the list is written without a message");
    check(testing::TempDir::read(w.iplistpath) == records, "one record a complete pair");
    if (records.empty()) {
        return;
    }
    w.loadiplist();
    checkloaded(h, complete);
}

}  // namespace
}  // namespace logutil::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace logutil;
    static const testing::TempDir dir;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    testing::Harness h;
    Workspace& w = h.workspace;
    w.iplistpath = dir.write("iplist.txt", bytes);
    w.loadiplist();
    fuzzing::check(testing::TempDir::read(w.iplistpath) == bytes, "loading leaves the file alone");
    if (bytes.empty()) {
        fuzzing::check(h.dialogs.messages.size() == 1 && w.listloaded == 0 && w.listcount == 0,
                       "an empty list is refused with one message");
        return 0;
    }
    const testing::Pairs entries = fuzzing::referenceentries(bytes);
    fuzzing::checkloaded(h, entries);
    fuzzing::checkroundtrip(dir, entries);
    return 0;
}
