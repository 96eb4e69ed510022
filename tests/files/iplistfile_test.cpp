#include "files/iplistfile.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/pairs.hpp"

namespace logutil {
namespace {

using testing::Pairs;
using testing::pairsof;

PairList readbytes(std::string_view bytes, std::size_t blocksize = LineReader::defaultblocksize) {
    MemorySource source(bytes);
    LineReader reader(source, blocksize);
    PairList entries = readiplist(reader);
    EXPECT_FALSE(reader.failed());
    return entries;
}

TEST(IpListFile, ReadsEachNonEmptyLineSplitAtItsLastCommaWhateverItsLength) {
    const std::string longalias = std::string(50000, 'a') + ", " + std::string(50000, ',');
    const std::string longaddress(70000, '1');
    const std::string bytes = "bob, 10.0.0.1\r\n\r\nno comma\n" + longalias + ", " + longaddress +
                              "\rx,y\r\n, \r\nfifteen bytes!!, sixteen bytes!!!\r\na, b,c,, 9";
    const Pairs expected{{"bob", "10.0.0.1"}, {"", ""}, {longalias, longaddress},
                         {"x", ""},           {"", ""}, {"fifteen bytes!!", "sixteen bytes!!!"},
                         {"a, b,c,", "9"}};
    for (const std::size_t blocksize : {std::size_t{2}, std::size_t{7}, std::size_t{1} << 17}) {
        EXPECT_EQ(pairsof(readbytes(bytes, blocksize)), expected) << "blocks of " << blocksize;
    }
}

// A line whose last comma has text but no blank after it reads as the window reads it, and is
// counted and found with its number among every line, empty ones too; a comma at the end of a
// line, or one that is not the last, is no such line.
TEST(IpListFile, CountsAndFindsTheLinesWithoutABlankAfterTheirLastComma) {
    const std::string bytes =
        "ann, 1\r\n\r\nb,c, 2\r\nd,\r\nNoBlank,10.6.6.6\nno comma\rx,9\r\ne, f,g";
    for (const std::size_t blocksize : {std::size_t{3}, std::size_t{1} << 17}) {
        MemorySource source(bytes);
        LineReader reader(source, blocksize);
        std::int64_t unspaced = 0;
        const PairList entries = readiplist(reader, 0, true, &unspaced);
        EXPECT_EQ(unspaced, 3) << "blocks of " << blocksize;
        EXPECT_EQ(entries.addresses[3], "0.6.6.6");
        MemorySource again(bytes);
        LineReader rereader(again, blocksize);
        const UnspacedLine found = unspacedlines(rereader);
        EXPECT_EQ(found.count, 3);
        EXPECT_EQ(found.number, 5);
        EXPECT_EQ(found.text, "NoBlank,10.6.6.6");
    }
    MemorySource sound("ann, 1\r\nb,c, 2\r\n");
    LineReader reader(sound);
    EXPECT_EQ(unspacedlines(reader).count, 0);
}

// An editor saving as UTF-8 may begin the file with a byte-order mark: it is skipped there, and
// only there.
TEST(IpListFile, SkipsAByteOrderMarkAtTheStartOfTheFileOnly) {
    const std::string mark = "\xEF\xBB\xBF";
    for (const std::size_t blocksize : {std::size_t{2}, std::size_t{1} << 17}) {
        EXPECT_EQ(pairsof(readbytes(mark + "Kestrel, 10.1.2.3\r\nHeron, 10.100.5.6", blocksize)),
                  (Pairs{{"Kestrel", "10.1.2.3"}, {"Heron", "10.100.5.6"}}));
        EXPECT_EQ(pairsof(readbytes(mark + "\r\nKestrel, 1", blocksize)),
                  (Pairs{{"Kestrel", "1"}}));
        EXPECT_EQ(pairsof(readbytes(mark, blocksize)), Pairs{});
        EXPECT_EQ(pairsof(readbytes("a, 1\r\n" + mark + "b, 2", blocksize)),
                  (Pairs{{"a", "1"}, {mark + "b", "2"}}));
        EXPECT_EQ(pairsof(readbytes(mark + mark + "b, 2", blocksize)), (Pairs{{mark + "b", "2"}}));
    }
    // An alias that begins with those bytes is written so that it reads back whole.
    PairList pairs;
    pairs.aliases = {mark + "b", "c"};
    pairs.addresses = {"2", "3"};
    pairs.count = 2;
    const std::string records = iplistrecords(pairs);
    EXPECT_EQ(records, "\r\n" + mark + "b, 2\r\nc, 3\r\n");
    EXPECT_EQ(pairsof(readbytes(records)), (Pairs{{mark + "b", "2"}, {"c", "3"}}));
}

TEST(IpListFile, ACompletePairHasBothTextsAndAnAddressWithoutAComma) {
    const struct {
        std::string_view alias;
        std::string_view address;
        bool complete;
    } cases[] = {
        {"ann", "1.1.1.1", true}, {"a, b", "1", true}, {",", " ", true},    {"", "1", false},
        {"ann", "", false},       {"", "", false},     {"a", "1,2", false}, {"a", ",", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(completepair(c.alias, c.address), c.complete) << c.alias << " / " << c.address;
    }
}

TEST(IpListFile, WritesARecordForEachCompletePairThatReadsBackTheSame) {
    PairList pairs;
    const Pairs all{{"", ""},    {"ann", "1.1.1.1"},          {"", "2"},
                    {"bob", ""}, {std::string(40, 'c'), "3"}, {"Victim, 10.9.9.9", "203.0.113.5"},
                    {"d", "4,5"}};
    for (const auto& [alias, address] : all) {
        pairs.aliases.push_back(alias);
        pairs.addresses.push_back(address);
    }
    pairs.count = slotcount(pairs.aliases);
    // A slot after the count is no pair.
    pairs.aliases.push_back("spare");
    pairs.addresses.push_back("spare");

    const std::string records = iplistrecords(pairs);
    EXPECT_EQ(records, "ann, 1.1.1.1\r\n" + std::string(40, 'c') +
                           ", 3\r\nVictim, 10.9.9.9, 203.0.113.5\r\n");
    EXPECT_EQ(pairsof(readbytes(records)), (Pairs{{"ann", "1.1.1.1"},
                                                  {std::string(40, 'c'), "3"},
                                                  {"Victim, 10.9.9.9", "203.0.113.5"}}));
}

}  // namespace
}  // namespace logutil
