#include "files/iplistfile.hpp"

#include <algorithm>
#include <string_view>

namespace logutil {

namespace {
// What an editor that saves as UTF-8 may put at the start of the file; it is no part of an entry.
constexpr std::string_view byteordermark = "\xEF\xBB\xBF";
}  // namespace

PairList readiplist(LineReader& list) {
    PairList entries;
    for (bool first = true; !list.atend(); first = false) {
        std::string_view line = list.readline();
        if (first && line.starts_with(byteordermark)) {
            line.remove_prefix(byteordermark.size());
        }
        if (line.empty()) {
            continue;
        }
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) {
            entries.aliases.push_back({});
            entries.addresses.push_back({});
        } else {
            entries.aliases.push_back(line.substr(0, comma));
            entries.addresses.push_back(line.substr(std::min(comma + 2, line.size())));
        }
    }
    entries.count = slotcount(entries.aliases);
    return entries;
}

std::string iplistrecords(const PairList& pairs) {
    std::size_t size = 0;
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        size += pairs.aliases[i].size() + pairs.addresses[i].size() + 4;
    }
    std::string records;
    records.reserve(size + 2);
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        const std::string_view alias = pairs.aliases[i];
        const std::string_view address = pairs.addresses[i];
        if (!alias.empty() && !address.empty()) {
            records += alias;
            records += ", ";
            records += address;
            records += "\r\n";
        }
    }
    // A first alias that begins with the bytes of a byte-order mark would lose them when read
    // back; after an empty line, which the reader skips, it keeps them.
    if (records.starts_with(byteordermark)) {
        records.insert(0, "\r\n");
    }
    return records;
}

}  // namespace logutil
