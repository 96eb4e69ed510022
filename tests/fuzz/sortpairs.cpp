// sortpairs on an arbitrary range of an arbitrary pair list: the range ends up ordered by key,
// holding the same pairs, each key beside its own companion, in exactly the slots that the plain
// middle-pivot partitioning gives, also when it runs on the keys' ranks, on any of that sort's
// paths, and where a sort left pending puts the rows asked for; no slot outside the range changes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check.hpp"
#include "fuzzinput.hpp"
#include "pairs/pendingsort.hpp"
#include "pairs/sortpairs.hpp"
#include "support/reference.hpp"
#include "workspace/workspace.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace logutil;
    using fuzzing::check;
    fuzzing::FuzzInput input(data, size);
    const auto pairend = static_cast<char>(input.byte());
    const auto fieldend = static_cast<char>(input.byte());
    const std::uint8_t first = input.byte();
    const std::uint8_t length = input.byte();
    StringSequence keys;
    StringSequence companions;
    for (auto& [key, companion] : input.pairs(pairend, fieldend)) {
        keys.push_back(std::move(key));
        companions.push_back(std::move(companion));
    }
    // Any range within the list, the empty one included.
    const auto n = static_cast<std::int32_t>(keys.size());
    const std::int32_t lo = first % (n + 1);
    const std::int32_t hi = lo - 1 + length % (n - lo + 1);

    StringSequence sortedkeys = keys;
    StringSequence sortedcompanions = companions;
    sortpairs(sortedkeys, lo, hi, sortedcompanions);
    StringSequence referencekeys = keys;
    StringSequence referencecompanions = companions;
    testing::referencesortpairs(referencekeys, lo, hi, referencecompanions);

    check(sortedkeys.size() == keys.size() && sortedcompanions.size() == companions.size(),
          "no slot is added or removed");
    const auto pairsof = [&](const StringSequence& k, const StringSequence& c) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (std::int32_t i = lo; i <= hi; ++i) {
            pairs.emplace_back(k[i], c[i]);
        }
        return pairs;
    };
    auto before = pairsof(keys, companions);
    auto after = pairsof(sortedkeys, sortedcompanions);
    check(std::is_sorted(after.begin(), after.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; }),
          "the range is ordered by key");
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    check(before == after, "the range holds the same pairs");
    for (std::int32_t i = 0; i < n; ++i) {
        if (i < lo || i > hi) {
            check(sortedkeys[i] == keys[i] && sortedcompanions[i] == companions[i],
                  "slots outside the range keep their texts");
        }
    }
    check(sortedkeys == referencekeys && sortedcompanions == referencecompanions,
          "every pair stands where the plain partitioning puts it");

    StringSequence rankedkeys = keys;
    StringSequence rankedcompanions = companions;
    sortpairsbyrank(rankedkeys, lo, hi, rankedcompanions);
    check(rankedkeys == referencekeys && rankedcompanions == referencecompanions,
          "the sort on ranks leaves every pair where the plain partitioning puts it");
    // Its other paths, which big ranges take, on this small one: keys ranked in buckets, the
    // partitionings passing runs without a stop in one step, the range split for threads.
    setranksortsizes({.summarized = 128, .threaded = 2, .bucketed = 2, .perbucket = 3});
    StringSequence bucketedkeys = keys;
    StringSequence bucketedcompanions = companions;
    sortpairsbyrank(bucketedkeys, lo, hi, bucketedcompanions, 3);
    setranksortsizes({});
    check(bucketedkeys == referencekeys && bucketedcompanions == referencecompanions,
          "the sort on ranks on every path leaves every pair where the plain partitioning puts it");

    // A range from the first slot, as the window shows what a search found, sorted only as far as
    // the rows asked for need: each of them at once, and all once the rest is done.
    if (lo == 0 && hi >= 0) {
        PendingSort pending(PairList{keys, companions, hi + 1}, false);
        for (const std::int32_t row : {length / 2 % (hi + 1), hi, 0}) {
            pending.settle(row, row + length % 3);
            for (std::int32_t i = row; i <= std::min(row + length % 3, hi); ++i) {
                check(pending.pairs().aliases[i] == referencekeys[i] &&
                          pending.pairs().addresses[i] == referencecompanions[i],
                      "a row asked for of a pending sort stands where the plain partitioning puts it");
            }
            pending.step();
        }
        pending.finish();
        check(pending.pairs().aliases == referencekeys &&
                  pending.pairs().addresses == referencecompanions,
              "a pending sort once done leaves every pair where the plain partitioning puts it");
    }
    return 0;
}
