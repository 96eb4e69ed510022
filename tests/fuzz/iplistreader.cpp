// The IP list reader on arbitrary bytes, read from memory through the line reader with blocks
// small enough to cut every line end: one entry for every line that is not empty, split at its
// last comma, after a byte-order mark at the start; the records written of those entries read
// back as every entry with both an alias and an address.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.hpp"
#include "files/iplistfile.hpp"
#include "runtime/bytesource.hpp"
#include "runtime/linereader.hpp"
#include "support/reference.hpp"

namespace logutil::fuzzing {
namespace {

using Entries = std::vector<std::pair<std::string_view, std::string_view>>;

constexpr std::string_view byteordermark = "\xEF\xBB\xBF";

Entries referenceentries(std::string_view bytes) {
    if (bytes.starts_with(byteordermark)) {
        bytes.remove_prefix(byteordermark.size());
    }
    Entries entries;
    for (const std::string_view line : testing::referencelines<std::string_view>(bytes)) {
        if (line.empty()) {
            continue;
        }
        const std::size_t comma = line.rfind(',');
        if (comma == std::string_view::npos) {
            entries.emplace_back();
        } else {
            entries.emplace_back(line.substr(0, comma),
                                 comma + 2 < line.size() ? line.substr(comma + 2) : "");
        }
    }
    return entries;
}

bool same(const PairList& read, const Entries& entries) {
    bool same = read.count == static_cast<std::int32_t>(entries.size());
    for (std::int32_t i = 0; same && i < read.count; ++i) {
        same = read.aliases[i] == entries[i].first && read.addresses[i] == entries[i].second;
    }
    return same;
}

// A block of 2 to 17 bytes, so line ends fall on every kind of block boundary, or now and then
// of four pages, which is read a whole number of pages at a time.
PairList read(std::string_view bytes, unsigned char blockbyte) {
    MemorySource source(bytes);
    LineReader reader(source, blockbyte >= 240 ? 4 * 4096 : 2 + blockbyte % 16);
    PairList entries = readiplist(reader);
    check(!reader.failed(), "reading the list does not fail");
    return entries;
}

}  // namespace
}  // namespace logutil::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace logutil;
    using namespace logutil::fuzzing;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const unsigned char blockbyte = size == 0 ? 0 : data[0];
    const PairList entries = read(bytes, blockbyte);
    const Entries expected = referenceentries(bytes);
    check(same(entries, expected), "one entry a non-empty line, split at its last comma");

    Entries complete;
    std::string records;
    for (const auto& [alias, address] : expected) {
        if (!alias.empty() && !address.empty()) {
            complete.emplace_back(alias, address);
            records.append(alias).append(", ").append(address).append("\r\n");
        }
    }
    // A first alias that begins with the bytes of a byte-order mark follows an empty line.
    if (records.starts_with(byteordermark)) {
        records.insert(0, "\r\n");
    }
    const std::string written = iplistrecords(entries);
    check(written == records, "one record a complete pair");
    check(same(read(written, blockbyte), complete), "the records read back as the complete pairs");
    return 0;
}
