#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files/compressedsource.hpp"
#include "runtime/readahead.hpp"
#include "support/cases.hpp"
#include "support/compress.hpp"
#include "support/unpacked.hpp"

namespace logutil {
namespace {

using testing::lines;
using testing::packers;
using testing::sometext;

// An aggregate with a base, so the inner braces in the cases below fill the base with the case's
// name.
struct MagicCase : testing::NamedCase {
    std::string first;
    Compression compression;
};

class Magic : public ::testing::TestWithParam<MagicCase> {};

TEST_P(Magic, TellsTheFormatByTheFirstBytes) {
    EXPECT_EQ(compressionof(GetParam().first), GetParam().compression);
}

using namespace std::string_literals;

// The s suffix keeps the length of a literal that holds NUL bytes: the Gzip case is 4 bytes, where
// a conversion from const char* would stop at 3.
INSTANTIATE_TEST_SUITE_P(
    Formats, Magic,
    ::testing::Values(MagicCase{{"Gzip"}, "\x1f\x8b\x08\x00"s, Compression::gzip},
                      MagicCase{{"Bzip2"}, "BZh91AY&SY", Compression::bzip2},
                      MagicCase{{"Xz"}, "\xfd\x37\x7a\x58\x5a\x00\x00\x04"s, Compression::xz},
                      MagicCase{{"Zstd"}, "\x28\xb5\x2f\xfd\x24"s, Compression::zstd},
                      MagicCase{{"ZstdSkippableFrame"}, "\x5a\x2a\x4d\x18"s, Compression::zstd},
                      MagicCase{{"Lz4"}, "\x04\x22\x4d\x18\x64"s, Compression::lz4},
                      MagicCase{{"Lz4Legacy"}, "\x02\x21\x4c\x18"s, Compression::lz4},
                      MagicCase{{"Compress"}, "\x1f\x9d\x90"s, Compression::compress},
                      MagicCase{{"Lzip"}, "LZIP\x01"s, Compression::lzip},
                      MagicCase{{"Lzop"}, "\x89LZO\0\r\n\x1a\n"s, Compression::lzop},
                      MagicCase{{"ALogLine"}, "[21:03:09] ", Compression::none},
                      MagicCase{{"BzWithoutItsBlockSize"}, "BZh0", Compression::none},
                      MagicCase{{"TooShortForAny"}, "\x1f", Compression::none},
                      MagicCase{{"Empty"}, "", Compression::none}),
    testing::casename);

// What a source of the format reads from compressed, and how it ends.
struct Unpacked {
    std::vector<std::string> lines;
    // Starts as true, so that an early return from unpack() does not pass for a good read.
    bool failed = true;
    std::string problem;
    std::string reason;
};

Unpacked unpackedby(const char* format, const std::string& compressed, std::size_t ahead) {
    MemorySource memory(compressed);
    PeekedSource peeked(memory);
    const Compression compression = compressionof(peeked.peek(compressionmagicsize));
    EXPECT_EQ(compressionname(compression), format);
    Unpacked result;
    const std::unique_ptr<UnpackingSource> source = unpacker(compression, peeked);
    if (!source) {
        ADD_FAILURE() << format << " is not unpacked";
        return result;
    }
    if (ahead == 0) {
        result.lines = lines(*source, 4096, result.failed);
    } else {
        ReadAheadSource aheadsource(*source, ahead, 2);
        result.lines = lines(aheadsource, 4096, result.failed);
    }
    result.problem = source->problem();
    result.reason = source->reason();
    return result;
}

// The same read as it comes, and unpacked on a thread of its own ahead of the reader through
// buffers so small that they are handed over inside lines, inside CR LF pairs and at the very
// end: both read alike, and fail alike (the lines before a failure, which count for nothing, may
// be more or fewer: a read that fails gives none of the bytes it unpacked). A short text is
// handed over at every byte; a long one in buffers of 61 bytes, shorter than most of its lines
// and no divisor of their lengths, so that its hand-overs still fall inside lines and between a
// CR and its LF, without a thread's hand-over for each of its bytes.
Unpacked unpack(const char* format, const std::string& compressed) {
    const Unpacked direct = unpackedby(format, compressed, 0);
    std::size_t unpacked = 0;
    for (const std::string& line : direct.lines) {
        unpacked += line.size() + 2;
    }
    const std::vector<std::size_t> sizes = unpacked <= 16384 ? std::vector<std::size_t>{1, 3, 1000}
                                                             : std::vector<std::size_t>{61, 1000};
    for (const std::size_t ahead : sizes) {
        const Unpacked read = unpackedby(format, compressed, ahead);
        if (!direct.failed) {
            EXPECT_EQ(read.lines, direct.lines) << ahead;
        }
        EXPECT_EQ(read.failed, direct.failed) << ahead;
        EXPECT_EQ(read.problem, direct.problem) << ahead;
        EXPECT_EQ(read.reason, direct.reason) << ahead;
    }
    return direct;
}

class EachFormat : public ::testing::TestWithParam<testing::Packer> {};

// A short text, handed over at every byte, and a long one.
TEST_P(EachFormat, ReadsAsThePlainTextReads) {
    for (const std::size_t count : {60, 6000}) {
        const std::string text = sometext(count);
        MemorySource plain(text);
        bool failed = true;
        const std::vector<std::string> expected = lines(plain, 4096, failed);
        const Unpacked read = unpack(GetParam().name, GetParam().pack(text));
        EXPECT_EQ(read.lines, expected) << count;
        EXPECT_FALSE(read.failed) << count << ": " << read.problem;
    }
}

TEST_P(EachFormat, ReadsStreamsOneAfterAnotherAsOneText) {
    const std::string first = sometext(3000);
    const std::string second = "last\r\n";
    const std::string both = first + second;
    MemorySource plain(both);
    bool failed = true;
    const std::vector<std::string> expected = lines(plain, 4096, failed);
    const Unpacked read = unpack(GetParam().name, GetParam().pack(first) + GetParam().pack(second));
    EXPECT_EQ(read.lines, expected);
    EXPECT_FALSE(read.failed) << read.problem;
}

TEST_P(EachFormat, AnEmptyStreamHoldsNoLines) {
    const Unpacked read = unpack(GetParam().name, GetParam().pack(""));
    EXPECT_TRUE(read.lines.empty());
    EXPECT_FALSE(read.failed) << read.problem;
}

TEST_P(EachFormat, CutShortIsAReadErrorAndNeverAShorterText) {
    const std::string compressed = GetParam().pack(sometext(3000));
    // Half is a cut inside the data; one byte less is the hardest case, where the text may be
    // whole but the stream's end is not.
    for (const std::size_t kept : {compressed.size() / 2, compressed.size() - 1}) {
        const Unpacked read = unpack(GetParam().name, compressed.substr(0, kept));
        EXPECT_TRUE(read.failed) << kept;
        EXPECT_EQ(read.problem, "the compressed file is cut short") << kept;
    }
}

TEST_P(EachFormat, DamagedDataIsAReadErrorWithTheLibrarysReason) {
    std::string compressed = GetParam().pack(sometext(3000));
    // Inverting the bits changes each of the 40 bytes for certain, where writing a fixed value
    // might hit one that has it already. The range stays inside the string as long as it has 80
    // bytes or more.
    for (std::size_t i = compressed.size() / 2; i < compressed.size() / 2 + 40; ++i) {
        compressed[i] = static_cast<char>(~compressed[i]);
    }
    const Unpacked read = unpack(GetParam().name, compressed);
    EXPECT_TRUE(read.failed);
    EXPECT_EQ(read.problem, "the compressed data is damaged");
    EXPECT_FALSE(read.reason.empty());
}

// In every format, what follows the compressed data and is no stream of it is called so, never
// a stream cut short or damaged data.
TEST_P(EachFormat, OtherDataAfterTheEndIsAReadErrorCalledSo) {
    // A line of text, a single byte that is shorter than a format's magic, and bytes that are not
    // text; the length given with the last makes it 5 bytes.
    for (const std::string& after :
         std::vector<std::string>{"plain text\r\n", "x", std::string("\x01\x02\x03\x04\x05", 5)}) {
        const Unpacked read = unpack(GetParam().name, GetParam().pack("a\r\n") + after);
        EXPECT_TRUE(read.failed) << after;
        EXPECT_EQ(read.problem, "the compressed file holds other data after its end") << after;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EachFormat, ::testing::ValuesIn(testing::packers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Unpacker, IsNoneForTheFormatsOnlyRecognised) {
    MemorySource memory("");
    for (const Compression compression :
         {Compression::lz4, Compression::compress, Compression::lzip, Compression::lzop}) {
        // compressionof() knows these formats by name, but a null pointer tells the caller that
        // they cannot be unpacked.
        EXPECT_EQ(unpacker(compression, memory), nullptr) << compressionname(compression);
    }
}

TEST(PeekedSource, GivesThePeekedBytesFirst) {
    MemorySource memory("abcdef");
    PeekedSource peeked(memory);
    EXPECT_EQ(peeked.peek(2), "ab");
    // A longer peek adds to what is held. The read then gives the 3 held bytes alone though 8
    // would fit, and the next one goes on in the source with def, so a short read does not mean
    // the end.
    EXPECT_EQ(peeked.peek(3), "abc");
    char buffer[8];
    ASSERT_EQ(peeked.read(buffer, 8), 3);
    EXPECT_EQ(std::string_view(buffer, 3), "abc");
    ASSERT_EQ(peeked.read(buffer, 8), 3);
    EXPECT_EQ(std::string_view(buffer, 3), "def");
    EXPECT_EQ(peeked.read(buffer, 8), 0);
}

}  // namespace
}  // namespace logutil
