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

// A log the server went on writing at its old offset after logrotate copied and emptied it
// (copytruncate) begins with a hole of NUL bytes, glued to the next line: the hole is no part
// of that line, whatever its length, and NULs later in a line are the line's.
TEST(LogFile, ReadsTheConnectLineAfterAHoleOfNulBytes) {
    for (const std::size_t hole : {std::size_t{1}, std::size_t{19}, std::size_t{20},
                                   std::size_t{63}, std::size_t{64}, std::size_t{5000}}) {
        for (const std::size_t blocksize : {std::size_t{64}, LineReader::defaultblocksize}) {
            const std::string bytes = std::string(hole, '\0') + connectline("Sparrow", "1.2.3.4") +
                                      "\r\n" + std::string(hole, '\0') + "\r\n" +
                                      connectline(std::string("Nul\0in", 6), "5.6.7.8") + "\r\n";
            MemorySource source(bytes);
            LineReader reader(source, blocksize);
            DistinctPairs pairs;
            EXPECT_EQ(readlogpairs(reader, pairs), 2u) << hole << " " << blocksize;
            EXPECT_EQ(logged(pairs),
                      (Pairs{{std::string("Nul\0in", 6), "5.6.7.8"}, {"Sparrow", "1.2.3.4"}}))
                << hole << " " << blocksize;
        }
    }
}

}  // namespace
}  // namespace logutil
