// Search IP List on an arbitrary list and entry, in either mode: an entry that fails the mode's
// check is refused once and a valid one is given instead; the list boxes then show exactly the
// matching entries, ordered by the mode's key as the middle-pivot partitioning leaves them (the
// search runs it on the keys' ranks, on any of the sort's paths, the reference on the texts),
// the status label says what was found, and the IP list is as it was.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "check.hpp"
#include "pairs/sortpairs.hpp"
#include "fuzzinput.hpp"
#include "support/fakes.hpp"
#include "support/pairs.hpp"
#include "support/reference.hpp"
#include "support/workspace.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace logutil;
    using fuzzing::check;
    fuzzing::FuzzInput input(data, size);
    const std::uint8_t mode = input.byte();
    const bool byalias = (mode & 1) != 0;
    // The sort's paths for big ranges, tried on the few entries found here.
    const bool bigpaths = (mode & 2) != 0;
    const auto pairend = static_cast<char>(input.byte());
    const auto fieldend = static_cast<char>(input.byte());
    const std::string entry = input.text(pairend);
    const testing::Pairs list = input.pairs(pairend, fieldend);

    const bool valid = byalias ? !entry.empty() && entry.size() <= 15
                               : entry.find('.') != std::string::npos && entry.size() <= 15;
    const std::string accepted = valid ? entry : byalias ? "a" : ".";

    StringSequence keys;
    StringSequence companions;
    for (const auto& [alias, address] : list) {
        const bool match = byalias ? alias.find(accepted) != std::string::npos
                                   : address.compare(0, accepted.size(), accepted) == 0;
        if (match) {
            keys.push_back(byalias ? alias : address);
            companions.push_back(byalias ? address : alias);
        }
    }
    const auto found = static_cast<std::int32_t>(keys.size());
    testing::referencesortpairs(keys, 0, found - 1, companions);
    check(std::is_sorted(keys.begin(), keys.end()), "the found entries are ordered by the key");
    std::string aliastext;
    std::string addresstext;
    for (std::int32_t k = 0; k < found; ++k) {
        aliastext += std::string((byalias ? keys : companions)[k]) + "\r\n";
        addresstext += std::string((byalias ? companions : keys)[k]) + "\r\n";
    }

    testing::Harness h;
    Workspace& w = h.workspace;
    testing::setlistpairs(w, list);
    const StringSequence listaliases = testing::state(w).listaliases;
    const StringSequence listips = testing::state(w).listips;
    h.controls.option1 = !byalias;
    h.controls.option2 = byalias;
    h.dialogs.answers = {entry};
    if (!valid) {
        h.dialogs.answers.push_back(accepted);
    }
    setranksortsizes(bigpaths ? RankSortSizes{.summarized = 128, .threaded = 2, .bucketed = 2,
                                              .perbucket = 3}
                              : RankSortSizes{});
    w.searchiplist();
    setranksortsizes({});

    check(h.dialogs.answers.empty() && h.dialogs.messages.size() == (valid ? 0u : 1u),
          "only an entry that fails the check is refused, once");
    check(h.controls.lists[ListBox::aliaswindow] == aliastext, "the aliases of the matches");
    check(h.controls.lists[ListBox::ipwindow] == addresstext, "the addresses of the matches");
    check(h.controls.indicator == (found != 0 ? "Values from IP List Search"
                                              : "Value: " + accepted + " NOT FOUND IN IP LIST"),
          "the status label says what was found");
    check(testing::state(w).listaliases == listaliases && testing::state(w).listips == listips &&
              testing::state(w).listcount == static_cast<std::int32_t>(list.size()),
          "the IP list is as it was");
    return 0;
}
