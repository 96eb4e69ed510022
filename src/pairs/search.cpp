#include "pairs/search.hpp"

#include "pairs/sortpairs.hpp"
#include "runtime/text.hpp"

namespace logutil {

bool acceptsentry(SearchMode mode, std::string_view entry) {
    if (mode == SearchMode::byaddress) {
        return findtext(1, entry, ".") != 0 && textlength(entry) < 16;
    }
    return textlength(entry) < 16 && textlength(entry) != 0;
}

PairList search(const PairList& list, SearchMode mode, std::string_view entry) {
    const bool byaddress = mode == SearchMode::byaddress;
    PairList found;
    found.aliases.sharetexts(list.aliases);
    found.addresses.sharetexts(list.addresses);
    for (std::int32_t j = 0; j < list.count; ++j) {
        // A prefix of characters, not of the four parts: 10.1 also finds 10.10.0.1.
        const bool match = byaddress ? list.addresses[j].starts_with(entry)
                                     : list.aliases[j].find(entry) != std::string_view::npos;
        if (match) {
            found.aliases.pushslot(list.aliases.slot(j));
            found.addresses.pushslot(list.addresses.slot(j));
        }
    }
    found.count = slotcount(found.aliases);
    if (byaddress) {
        sortpairs(found.addresses, 0, found.count - 1, found.aliases);
    } else {
        sortpairs(found.aliases, 0, found.count - 1, found.addresses);
    }
    return found;
}

}  // namespace logutil
