// sortpairs by alias and then removeduplicates, as a log load runs them, on an arbitrary pair
// list: the logged values are ordered by alias and then address with no two equal pairs, hold
// every pair of the input and no other (an empty alias with an empty address is dropped when it
// is the only distinct pair), and end in exactly one empty spare slot.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "check.hpp"
#include "fuzzinput.hpp"
#include "pairs/sortpairs.hpp"
#include "support/pairs.hpp"
#include "support/reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace logutil;
    using fuzzing::check;
    fuzzing::FuzzInput input(data, size);
    const auto pairend = static_cast<char>(input.byte());
    const auto fieldend = static_cast<char>(input.byte());
    const testing::Pairs pairs = input.pairs(pairend, fieldend);

    testing::ReferenceValues w;
    for (const auto& [alias, address] : pairs) {
        w.loggedaliases.push_back(alias);
        w.loggedips.push_back(address);
    }
    w.loggedcount = static_cast<std::int32_t>(pairs.size());
    const std::int32_t first = 0;
    const std::int32_t last = w.loggedcount - 1;
    sortpairs(w.loggedaliases, first, last, w.loggedips);
    testing::removeduplicates(w, w.loggedaliases, w.loggedips, w.loggedcount);

    const testing::Pairs kept = testing::loggedpairs(w);
    check(std::adjacent_find(kept.begin(), kept.end(),
                             [](const auto& a, const auto& b) { return !(a < b); }) == kept.end(),
          "ordered by alias then address, no two equal pairs next to each other");
    const std::set<std::pair<std::string, std::string>> distinct(pairs.begin(), pairs.end());
    const bool loneempty =
        distinct.size() == 1 && distinct.begin()->first.empty() && distinct.begin()->second.empty();
    for (const auto& pair : distinct) {
        check(loneempty || std::binary_search(kept.begin(), kept.end(), pair),
              "every input pair is kept");
    }
    check(kept.size() == (loneempty ? 0 : distinct.size()), "no pair is made up");
    check(w.loggedaliases.size() == kept.size() + 1 && w.loggedips.size() == kept.size() + 1,
          "one slot more than pairs");
    check(w.loggedaliases.back().empty() && w.loggedips.back().empty(), "the spare slot is empty");
    return 0;
}
