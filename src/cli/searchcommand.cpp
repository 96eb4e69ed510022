#include <optional>
#include <string>

#include "cli/commandlist.hpp"
#include "cli/commands.hpp"
#include "cli/subnet.hpp"
#include "pairs/search.hpp"
#include "pairs/sortpairs.hpp"
#include "workspace/messages.hpp"

namespace logutil::cli {

namespace {

int search(const Arguments& arguments) {
    const auto chosen = format(arguments, "search");
    if (!chosen) {
        return usageerror;
    }
    const std::string path = arguments.value("list");
    if (path.empty()) {
        return usage("search", "no IP list given (--list FILE)");
    }
    if (!arguments.operands.empty()) {
        return usage("search", "unexpected argument '" + arguments.operands.front() + "'");
    }
    const int modes = (arguments.has("ip") ? 1 : 0) + (arguments.has("alias") ? 1 : 0) +
                      (arguments.has("subnet") ? 1 : 0);
    if (modes != 1) {
        return usage("search", "give one of --ip, --alias and --subnet");
    }
    std::optional<SearchMode> mode;
    std::optional<Subnet> subnet;
    std::string entry;
    if (arguments.has("subnet")) {
        entry = arguments.value("subnet");
        std::string problem;
        subnet = Subnet::parse(entry, problem);
        if (!subnet) {
            return usage("search", problem);
        }
    } else {
        mode = arguments.has("ip") ? SearchMode::byaddress : SearchMode::byalias;
        entry = arguments.value(arguments.has("ip") ? "ip" : "alias");
        if (!acceptsentry(*mode, entry)) {
            return usage("search", *mode == SearchMode::byaddress ? messages::addressrefusal
                                                                  : messages::aliasrefusal);
        }
    }
    PairList list;
    if (!readlist(path, false, list)) {
        return fileerror;
    }
    PairList found;
    if (mode) {
        found = logutil::search(list, *mode, entry);
    } else {
        for (std::int32_t j = 0; j < list.count; ++j) {
            if (subnet->contains(list.addresses[j])) {
                found.aliases.push_back(list.aliases[j]);
                found.addresses.push_back(list.addresses[j]);
            }
        }
        found.count = slotcount(found.aliases);
        sortpairs(found.addresses, 0, found.count - 1, found.aliases);
    }
    writepairs(stdout, *chosen, found);
    if (found.count == 0) {
        message({}, messages::notfound(entry));
        return finish(nothingfound);
    }
    return finish(done);
}

constexpr OptionRule options[] = {{"list", 'l', true},   {"ip", 'i', true},
                                  {"alias", 'a', true},  {"subnet", 's', true},
                                  {"format", 'f', true}, {"help", 'h', false}};

}  // namespace

const Command searchcommand = {
    "search",
    "Usage: talvo-logutil-cli search --list FILE (--ip TEXT | --alias TEXT | --subnet "
    "NETWORK) [OPTION]...\n",
    "Prints the pairs of the IP list FILE that match, as Search IP List finds and orders them.\n"
    "\n"
    "  -l, --list FILE      the IP list\n"
    "  -i, --ip TEXT        addresses that begin with TEXT (at most 15 characters, with a full\n"
    "                       stop), ordered by address: 10.1 also finds 10.10.0.1\n"
    "  -a, --alias TEXT     aliases that hold TEXT (1 to 15 characters, case counts), ordered\n"
    "                       by alias\n"
    "  -s, --subnet NETWORK addresses inside an IPv4 network, 10.1.0.0/16 or 10.1 (whole\n"
    "                       octets, so never 10.100.0.1), ordered by address; addresses that\n"
    "                       are not dotted quads never match\n",
    options,
    search,
};

}  // namespace logutil::cli
