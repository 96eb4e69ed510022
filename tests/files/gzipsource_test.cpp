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

// Gives the lines, with failed and problem set for the caller; problem is copied out because the
// source ends with this function.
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
    // Blocks of 2 and 7 bytes make lines and their ends fall across reads; the default size is the
    // one used in earnest.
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
    // The empty member in the middle gives no bytes, which must not be taken for the end of the
    // whole file.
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

// A member made by gzip's own writer with the optional fields of the header that flags names:
// FEXTRA (4), FNAME (8), FCOMMENT (16) and FHCRC (2), a checksum of the header; wronghcrc gives a
// checksum that is one off.
std::string withheader(const std::string& text, unsigned flags, bool wronghcrc = false) {
    // Takes a plain member apart at byte 10, the length of a gzip header without optional fields,
    // so gzipped() must write none. The fields have to be added in the order below, which the
    // format sets.
    const std::string plain = gzipped(text);
    std::string header = plain.substr(0, 10);
    header[3] = static_cast<char>(flags);
    if ((flags & 4) != 0) {
        // Two length bytes, low one first, say that 4 bytes follow, 6 in all. The literal is in
        // two parts because a hex escape takes in as many hex digits as it finds, and would
        // swallow the a and b. The explicit size keeps the NUL bytes.
        header += std::string(
            "\x04\x00"
            "ab\x00\x01",
            6);
    }
    if ((flags & 8) != 0) {
        // The name ends with a NUL that belongs to the field: 10 characters and 1 make 11.
        header += std::string("server.log\0", 11);
    }
    if ((flags & 16) != 0) {
        header += std::string("rotated\0", 8);
    }
    if ((flags & 2) != 0) {
        // Covers the header built so far, so it has to be the last field. The low 16 bits are
        // stored, low byte first: a sum of 0x1234ABCD gives CD, then AB. Adding 1 is sure to
        // change the low byte.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(header.data()),
                                static_cast<uInt>(header.size())) +
                          (wronghcrc ? 1 : 0);
        header += static_cast<char>(crc & 0xFF);
        header += static_cast<char>((crc >> 8) & 0xFF);
    }
    // The data and trailer can stay as they are, since the trailer's checksum and length are of
    // the text, not of the header.
    return header + plain.substr(10);
}

// Gives one byte a read, so that a header ends anywhere.
class BytewiseSource : public ByteSource {
public:
    // Keeps a view, so the bytes must outlive the source.
    explicit BytewiseSource(std::string_view bytes) : bytes_(bytes) {}
    std::ptrdiff_t read(char* buffer, std::size_t size) override {
        if (bytes_.empty() || size == 0) {
            return 0;
        }
        buffer[0] = bytes_.front();
        bytes_.remove_prefix(1);
        return 1;
    }

private:
    std::string_view bytes_;
};

// Every field a gzip header may hold reads as gzip -d reads it, the header's checksum checked.
TEST(GzipSource, ReadsEveryFieldOfTheHeaderAsGzipDoes) {
    const std::string text = sometext(300);
    const std::string both = text + text;
    MemorySource plain(both);
    bool plainfailed = true;
    const auto expected = lines(plain, 4096, plainfailed);
    // Each field by itself, then the name with a checksum (10), then all four (30).
    for (const unsigned flags : {2u, 4u, 8u, 16u, 2u | 8u, 2u | 4u | 8u | 16u}) {
        // Two members, so that such a header is also read where one member has just ended.
        const std::string members = withheader(text, flags) + withheader(text, flags);
        for (const bool bytewise : {false, true}) {
            MemorySource memory(members);
            BytewiseSource bytes(members);
            // The cast gives both branches a common type, as the two sources are classes beside
            // each other. Both exist, but one is read.
            GzipSource gzip(bytewise ? static_cast<ByteSource&>(bytes) : memory);
            bool failed = true;
            const auto read = lines(gzip, 4096, failed);
            EXPECT_FALSE(failed) << flags << " " << gzip.problem() << " " << gzip.reason();
            EXPECT_EQ(read, expected) << flags << bytewise;
        }
    }
    const std::string wrong = withheader(text, 2u | 8u, true);
    MemorySource memory(wrong);
    GzipSource gzip(memory);
    // Starts as the wrong answer, so the check below passes only if lines() reports the error.
    bool failed = false;
    lines(gzip, 4096, failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(gzip.problem(), "the compressed data is damaged");
}

TEST(GzipSource, AnEmptyStreamHoldsNoLines) {
    bool failed = true;
    std::string problem;
    // The file is not empty here: a member of no text still has its header and trailer.
    EXPECT_TRUE(gunzipped(gzipped(""), 4096, failed, problem).empty());
    EXPECT_FALSE(failed);
}

TEST(GzipSource, AReadErrorOfTheFileIsOneOfTheSource) {
    const std::string compressed = gzipped(sometext(2000));
    // The bytes stop halfway, as in the CutShort case, but through a failing read, which must be
    // told apart from a file that ends there.
    testing::FailingSource failing(compressed, compressed.size() / 2);
    GzipSource gzip(failing);
    bool failed = false;
    lines(gzip, 4096, failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(gzip.problem(), "the compressed file could not be read");
}

struct BrokenCase : testing::NamedCase {
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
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

// A gzip member ends with 8 bytes, the checksum and then the length, 4 each. Without the last 3
// the text is whole but not proven, so that is cut short too. 20 bytes of a second member hold its
// 10-byte header, so it counts as a member begun and not as other data.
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
                                     // Begins behind the 10-byte header, so it is the compressed
                                     // data that is hit.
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
                                     // The checksum lies at 8 to 5 bytes from the end, so 6 from
                                     // the end is inside it; the data itself still unpacks.
                                     d[d.size() - 6] = static_cast<char>(~d[d.size() - 6]);
                                     return d;
                                 },
                                 "the compressed data is damaged",
                                 true},
                      BrokenCase{{"WrongLength"},
                                 [](const std::string& c) {
                                     std::string d = c;
                                     // The length is the last 4 bytes, so 3 from the end is inside
                                     // it while the checksum before it stays right.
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
