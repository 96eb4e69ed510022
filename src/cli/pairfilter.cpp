/*
 * Turns --ip, --alias or --subnet into one filter and applies it to a list of pairs. pairfilter
 * checks the arguments and sets either mode or subnet, and filtered tells the two kinds apart by
 * whether mode is set. A text filter goes to the shared search, while a subnet filter is scanned
 * and sorted here. filtered needs a filter that pairfilter has filled, since it reads subnet
 * without testing it.
 */
#include "cli/pairfilter.hpp"

#include "cli/messages.hpp"
#include "pairs/sortpairs.hpp"

namespace logutil::cli {

// The entry limits told here are told again in pairfilter's usage message, so the two must change
// together.
const char* const filterhelp =
    "  -i, --ip TEXT        addresses that begin with TEXT (at most 15 characters, with a full\n"
    "                       stop), ordered by address: 10.1 also finds 10.10.0.1\n"
    "  -a, --alias TEXT     aliases that hold TEXT (1 to 15 characters, case counts), ordered\n"
    "                       by alias\n"
    "  -s, --subnet NETWORK addresses inside an IPv4 network, 10.1.0.0/16 or 10.1 (whole\n"
    "                       octets, so never 10.100.0.1), ordered by address; an address\n"
    "                       with a port (10.1.2.3:27910) matches by the address before it,\n"
    "                       and an address that is then no dotted quad never matches\n";

bool pairfilter(const Arguments& arguments, std::string_view command,
                std::optional<PairFilter>& filter) {
    const int given = (arguments.has("ip") ? 1 : 0) + (arguments.has("alias") ? 1 : 0) +
                      (arguments.has("subnet") ? 1 : 0);
    // Cleared first, so that true with an empty filter means none was asked for, and a failure
    // leaves no earlier filter behind.
    filter.reset();
    if (given == 0) {
        return true;
    }
    if (given > 1) {
        usage(command, "give one of --ip, --alias and --subnet");
        return false;
    }
    PairFilter chosen;
    if (arguments.has("subnet")) {
        chosen.entry = arguments.value("subnet");
        std::string problem;
        // mode stays unset on this path, which is what sends filtered to its subnet scan.
        chosen.subnet = Subnet::parse(chosen.entry, problem);
        if (!chosen.subnet) {
            usage(command, problem);
            return false;
        }
    } else {
        chosen.mode = arguments.has("ip") ? SearchMode::byaddress : SearchMode::byalias;
        chosen.entry = arguments.value(arguments.has("ip") ? "ip" : "alias");
        if (!acceptsentry(*chosen.mode, chosen.entry)) {
            usage(command, "'" + chosen.entry + "' is " +
                               (*chosen.mode == SearchMode::byaddress
                                    ? "not the start of an address to search for: at most 15 "
                                      "characters, with a full stop"
                                    : "not a part of an alias to search for: 1 to 15 "
                                      "characters"));
            return false;
        }
    }
    filter = std::move(chosen);
    return true;
}

PairList filtered(const PairList& pairs, const PairFilter& filter, unsigned jobs) {
    if (filter.mode) {
        return search(pairs, *filter.mode, filter.entry, jobs);
    }
    PairList found;
    for (std::int32_t j = 0; j < pairs.count; ++j) {
        if (filter.subnet->contains(pairs.addresses[j])) {
            found.aliases.push_back(pairs.aliases[j]);
            found.addresses.push_back(pairs.addresses[j]);
        }
    }
    // Set before the sort, which takes the last index from it: 3 matches give the range 0 to 2,
    // and none gives 0 to -1.
    found.count = slotcount(found.aliases);
    sortpairsbyrank(found.addresses, 0, found.count - 1, found.aliases, jobs);
    return found;
}

}  // namespace logutil::cli
