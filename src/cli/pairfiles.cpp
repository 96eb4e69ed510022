#include "cli/pairfiles.hpp"

#include <algorithm>
#include <string_view>

#include "files/logline.hpp"
#include "pairs/sortpairs.hpp"
#include "runtime/text.hpp"

namespace logutil::cli {

void readlogpairs(LineReader& reader, DistinctPairs& pairs) {
    std::string_view line;
    std::size_t marker;
    while (reader.readlinewith(connectionmarker, aliasstart, line, marker)) {
        if (const auto pair = parseconnectionline(line, marker)) {
            pairs.add(pair->alias, pair->address);
        }
    }
}

namespace {

// A lone empty pair does not survive duplicate removal.
void droplonelyemptypair(PairList& pairs) {
    if (pairs.count == 1 && pairs.aliases[0].empty() && pairs.addresses[0].empty()) {
        pairs.count = 0;
        recreate(pairs.aliases, 0);
        recreate(pairs.addresses, 0);
    }
}

}  // namespace

PairList loggedvalues(DistinctPairs& pairs) {
    PairList logged;
    pairs.takesorted(logged.aliases, logged.addresses);
    logged.count = slotcount(logged.aliases) - 1;
    droplonelyemptypair(logged);
    return logged;
}

PairList readiplist(LineReader& reader) {
    PairList list;
    while (!reader.atend()) {
        const std::string_view line = reader.readline();
        if (line.empty()) {
            continue;
        }
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) {
            list.aliases.push_back({});
            list.addresses.push_back({});
        } else {
            list.aliases.push_back(line.substr(0, comma));
            list.addresses.push_back(line.substr(std::min(comma + 2, line.size())));
        }
    }
    list.count = slotcount(list.aliases);
    list.aliases.push_back({});
    list.addresses.push_back({});
    return list;
}

PairList combined(const PairList& logged, const PairList& list) {
    DistinctPairs pairs;
    for (const PairList* from : {&logged, &list}) {
        for (std::int32_t i = 0; i < from->count; ++i) {
            pairs.add(from->aliases[i], from->addresses[i]);
        }
    }
    return loggedvalues(pairs);
}

std::string iplistrecords(const PairList& logged) {
    std::string records;
    for (std::int32_t i = 0; i < logged.count; ++i) {
        if (!logged.aliases[i].empty() && !logged.addresses[i].empty()) {
            records += logged.aliases[i];
            records += ", ";
            records += logged.addresses[i];
            records += "\r\n";
        }
    }
    return records;
}

std::string refusal(SearchMode mode, const std::string& entry) {
    if (mode == SearchMode::byaddress) {
        return findtext(1, entry, ".") != 0 && textlength(entry) < 16
                   ? std::string()
                   : "You have entered a value that does appear to be an IP or subnet range. "
                     "Please re-enter.";
    }
    return textlength(entry) < 16 && textlength(entry) != 0
               ? std::string()
               : "The alias you entered is either too short or too long to be a Quake 2 player "
                 "name. Please re-enter.";
}

PairList search(const PairList& list, SearchMode mode, const std::string& entry) {
    PairList found;
    for (std::int32_t j = 0; j < list.count; ++j) {
        const bool match = mode == SearchMode::byaddress
                               ? std::string_view(list.addresses[j]).starts_with(entry)
                               : findtext(1, list.aliases[j], entry) != 0;
        if (match) {
            found.aliases.push_back(list.aliases[j]);
            found.addresses.push_back(list.addresses[j]);
        }
    }
    found.count = slotcount(found.aliases);
    if (mode == SearchMode::byaddress) {
        sortpairs(found.addresses, 0, found.count - 1, found.aliases);
    } else {
        sortpairs(found.aliases, 0, found.count - 1, found.addresses);
    }
    return found;
}

std::string notfound(const std::string& entry) {
    return "Value: " + entry + " NOT FOUND IN IP LIST";
}

}  // namespace logutil::cli
