// combined on two arbitrary pair lists, each left as it came, put in order, or put in order with
// each pair once (as the logged values and a list that Over-Write wrote are): the result holds
// every distinct pair of both once, in order (an empty alias with an empty address is dropped
// when it is the only distinct pair), and exactly count slots.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check.hpp"
#include "fuzzinput.hpp"
#include "pairs/combine.hpp"
#include "support/pairs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace logutil;
    using fuzzing::check;
    fuzzing::FuzzInput input(data, size);
    const auto pairend = static_cast<char>(input.byte());
    const auto fieldend = static_cast<char>(input.byte());
    const std::uint8_t shape = input.byte();
    const testing::Pairs pairs = input.pairs(pairend, fieldend);

    // The first pairs make the first list, the rest the second.
    const std::size_t split = pairs.empty() ? 0 : (shape >> 4) % (pairs.size() + 1);
    testing::Pairs lists[2] = {testing::Pairs(pairs.begin(), pairs.begin() + split),
                               testing::Pairs(pairs.begin() + split, pairs.end())};
    for (int k = 0; k < 2; ++k) {
        const unsigned order = (shape >> (2 * k)) & 3;
        if (order != 0) {
            std::sort(lists[k].begin(), lists[k].end());
        }
        if (order == 2) {
            lists[k].erase(std::unique(lists[k].begin(), lists[k].end()), lists[k].end());
        }
    }
    const PairList result = combined(testing::listof(lists[0]), testing::listof(lists[1]));

    std::set<std::pair<std::string, std::string>> distinct(lists[0].begin(), lists[0].end());
    distinct.insert(lists[1].begin(), lists[1].end());
    const bool loneempty =
        distinct.size() == 1 && distinct.begin()->first.empty() && distinct.begin()->second.empty();
    const testing::Pairs expected =
        loneempty ? testing::Pairs() : testing::Pairs(distinct.begin(), distinct.end());
    check(testing::pairsof(result) == expected,
          "every distinct pair of both lists once, in order, and no other");
    check(slotcount(result.aliases) == result.count && slotcount(result.addresses) == result.count,
          "as many slots as pairs");
    return 0;
}
