// The gzip source, as the program builds it and, where that is ISA-L's, through zlib too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/gzipsource.hpp"
#include "support/cases.hpp"
#include "support/gzip.hpp"
#include "support/unpacked.hpp"

namespace logutil {
namespace {

using testing::gzipped;
using testing::lines;
using testing::sometext;

std::vector<std::string> gunzipped(const std::string& compressed, std::size_t blocksize,
                                   bool& failed, std::string& problem) {
    MemorySource memory(compressed);
    GzipSource gzip(memory);
    std::vector<std::string> read = lines(gzip, blocksize, failed);
    problem = gzip.problem();
    return read;
}

TEST(GzipSource, ReadsAsThePlainTextReads) {
    const std::string text = sometext(5000);
    for (const std::size_t blocksize :
         {std::size_t{2}, std::size_t{7}, LineReader::defaultblocksize}) {
        MemorySource plain(text);
        bool failed = true;
        const auto expected = lines(plain, blocksize, failed);
        std::string problem;
        EXPECT_EQ(gunzipped(gzipped(text), blocksize, failed, problem), expected);
        EXPECT_FALSE(failed) << problem;
    }
}

TEST(GzipSource, ReadsMembersOneAfterAnotherAsOneText) {
    const std::string first = sometext(300);
    const std::string second = sometext(20);
    bool failed = true;
    std::string problem;
    const auto read =
        gunzipped(gzipped(first) + gzipped("") + gzipped(second), 4096, failed, problem);
    const std::string both = first + second;
    MemorySource plain(both);
    bool plainfailed = true;
    EXPECT_EQ(read, lines(plain, 4096, plainfailed));
    EXPECT_FALSE(failed) << problem;
}

// Members larger than what is read of the file at once, so that one ends and the next begins
// anywhere in a read.
TEST(GzipSource, ReadsLargeMembersOneAfterAnotherAsOneText) {
    const std::string first = sometext(40000);
    const std::string second = sometext(30000);
    const std::string third = "last\r\n";
    bool failed = true;
    std::string problem;
    const auto read = gunzipped(gzipped(first) + gzipped(second) + gzipped(third),
                                LineReader::defaultblocksize, failed, problem);
    const std::string all = first + second + third;
    MemorySource plain(all);
    bool plainfailed = true;
    EXPECT_EQ(read, lines(plain, LineReader::defaultblocksize, plainfailed));
    EXPECT_FALSE(failed) << problem;
}

TEST(GzipSource, AnEmptyStreamHoldsNoLines) {
    bool failed = true;
    std::string problem;
    EXPECT_TRUE(gunzipped(gzipped(""), 4096, failed, problem).empty());
    EXPECT_FALSE(failed);
}

TEST(GzipSource, AReadErrorOfTheFileIsOneOfTheSource) {
    const std::string compressed = gzipped(sometext(2000));
    testing::FailingSource failing(compressed, compressed.size() / 2);
    GzipSource gzip(failing);
    bool failed = false;
    lines(gzip, 4096, failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(gzip.problem(), "the compressed file could not be read");
}

struct BrokenCase : testing::NamedCase {
    std::string (*make)(const std::string& compressed);
    const char* problem;
    bool hasreason;
};

class GzipBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(GzipBroken, IsAReadErrorAndNeverAShorterText) {
    const std::string compressed = gzipped(sometext(2000));
    const std::string broken = GetParam().make(compressed);
    MemorySource memory(broken);
    GzipSource gzip(memory);
    bool failed = false;
    lines(gzip, 4096, failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(gzip.problem(), GetParam().problem);
    // Damaged data comes with what the library found wrong.
    EXPECT_EQ(!gzip.reason().empty(), GetParam().hasreason) << gzip.reason();
}

INSTANTIATE_TEST_SUITE_P(
    Gzip, GzipBroken,
    ::testing::Values(BrokenCase{{"CutShort"},
                                 [](const std::string& c) { return c.substr(0, c.size() / 2); },
                                 "the compressed file is cut short",
                                 false},
                      BrokenCase{{"TrailerCutShort"},
                                 [](const std::string& c) { return c.substr(0, c.size() - 3); },
                                 "the compressed file is cut short",
                                 false},
                      BrokenCase{{"DamagedData"},
                                 [](const std::string& c) {
                                     std::string d = c;
                                     for (std::size_t i = 20; i < 60; ++i) {
                                         d[i] = static_cast<char>(~d[i]);
                                     }
                                     return d;
                                 },
                                 "the compressed data is damaged",
                                 true},
                      BrokenCase{{"WrongChecksum"},
                                 [](const std::string& c) {
                                     std::string d = c;
                                     d[d.size() - 6] = static_cast<char>(~d[d.size() - 6]);
                                     return d;
                                 },
                                 "the compressed data is damaged",
                                 true},
                      BrokenCase{{"WrongLength"},
                                 [](const std::string& c) {
                                     std::string d = c;
                                     d[d.size() - 3] = static_cast<char>(~d[d.size() - 3]);
                                     return d;
                                 },
                                 "the compressed data is damaged",
                                 true},
                      BrokenCase{{"OtherDataAfterTheEnd"},
                                 [](const std::string& c) { return c + "plain text"; },
                                 "the compressed file holds other data after its end",
                                 false},
                      BrokenCase{{"OneOtherByteAfterTheEnd"},
                                 [](const std::string& c) { return c + "x"; },
                                 "the compressed file holds other data after its end",
                                 false},
                      BrokenCase{{"AMemberCutShortAfterAWholeOne"},
                                 [](const std::string& c) { return c + c.substr(0, 20); },
                                 "the compressed file is cut short",
                                 false}),
    testing::casename);

}  // namespace
}  // namespace logutil
