#include "files/logreader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/pairs.hpp"

namespace logutil {
namespace {

using testing::connectline;
using testing::Pairs;

void readbytes(std::string_view bytes, DistinctPairs& pairs) {
    MemorySource source(bytes);
    LineReader reader(source, 64);
    readlogpairs(reader, pairs);
    EXPECT_FALSE(reader.failed());
}

Pairs logged(DistinctPairs& pairs) {
    const PairList list = loggedvalues(pairs);
    EXPECT_EQ(slotcount(list.aliases), list.count);
    return testing::pairsof(list);
}

TEST(LogFile, ReadsSeveralLogsIntoOneSetOfDistinctPairsInOrder) {
    DistinctPairs pairs;
    readbytes(connectline("Sparrow", "192.0.2.17") + "\r\n[21:04:12] Server: (map changed)\r\n" +
                  connectline("Big Wren", "198.51.100.4") + "\n",
              pairs);
    readbytes("[21:05:30] (Sparrow connected from 192.0.2.17)\r\n" +
                  connectline("Sparrow", "192.0.2.17") + "\r" + connectline("Sparrow", "10.0.0.1") +
                  "\r\n",
              pairs);
    EXPECT_EQ(
        logged(pairs),
        (Pairs{{"Big Wren", "198.51.100.4"}, {"Sparrow", "10.0.0.1"}, {"Sparrow", "192.0.2.17"}}));
    EXPECT_EQ(logged(pairs), Pairs{}) << "the pairs were handed over";
}

TEST(LogFile, LoggedValuesKeepTheEmptyPairOnlyBesideAnother) {
    const std::string empty = "[21:03:09] Server: ( connected from )\r\n";
    DistinctPairs alone;
    readbytes(empty + empty, alone);
    EXPECT_EQ(logged(alone), Pairs{});
    DistinctPairs beside;
    readbytes(empty + connectline("a", "1") + "\n", beside);
    EXPECT_EQ(logged(beside), (Pairs{{"", ""}, {"a", "1"}}));
}

}  // namespace
}  // namespace logutil
