// The linked pairs of an arbitrary list, from an arbitrary alias or address, with or without a
// limit of hops and a shared limit: exactly the pairs a plain hop-by-hop reading of every pair
// gives, in its order, each with its hop.
#include <cstdint>
#include <optional>
#include <string>

#include "check.hpp"
#include "fuzzinput.hpp"
#include "pairs/linked.hpp"
#include "support/linkedreference.hpp"
#include "support/pairs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace logutil;
    using fuzzing::check;
    fuzzing::FuzzInput input(data, size);
    // Bit 0 the start's kind, bit 1 whether hops are limited and bits 2 and 3 to what, bit 4
    // whether hosts are limited and bits 5 to 7 to what.
    const std::uint8_t mode = input.byte();
    const auto pairend = static_cast<char>(input.byte());
    const auto fieldend = static_cast<char>(input.byte());
    const std::string start = input.text(pairend);
    testing::Pairs pairs = input.pairs(pairend, fieldend);
    // The reference reads every pair for every host; a few hundred pairs keep it quick.
    if (pairs.size() > 300) {
        pairs.resize(300);
    }
    const LinkedStart from = (mode & 1) != 0 ? LinkedStart::address : LinkedStart::alias;
    LinkedLimits limits;
    if ((mode & 2) != 0) {
        limits.hops = (mode >> 2) & 3;
    }
    if ((mode & 16) != 0) {
        limits.sharedlimit = mode >> 5;
    }

    const LinkedPairs found = linked(testing::listof(pairs), from, start, limits);
    check(testing::linkedpairsof(found) ==
              testing::referencelinked(pairs, from, start, limits.hops, limits.sharedlimit),
          "the pairs of the plain reading, in its order, with their hops");
    check(slotcount(found.pairs.aliases) == found.pairs.count &&
              slotcount(found.pairs.addresses) == found.pairs.count &&
              found.hops.size() == static_cast<std::size_t>(found.pairs.count),
          "a slot and a hop for each pair");
    return 0;
}
