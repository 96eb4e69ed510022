/*
 * Checks that a reader splits bytes into the same lines whatever its block size and however little
 * a read returns. The helpers write the bytes to a temporary file, read it through a source and
 * copy the lines out. Plain reading is checked against tables of cases; its result then serves as
 * the reference for readlinewith, which gives just the lines that hold a text. Random files join
 * line ends and parts of the text in many ways, and the last test alternates both calls on one
 * reader, which share a position.
 */
#include "runtime/linereader.hpp"

#include <gtest/gtest.h>

#include "support/cases.hpp"
#include "support/lines.hpp"

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "support/tempdir.hpp"

namespace logutil {
namespace {

// Reads the bytes through a real file. The source is given an open file that is closed here, after
// the last read; the lines are copies and outlast the reader and its buffer.
std::vector<std::string> readall(const std::string& bytes, std::size_t blocksize) {
    testing::TempDir dir;
    const std::string path = dir.write("lines", bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    FileSource source(file);
    LineReader reader(source, blocksize);
    const std::vector<std::string> lines = testing::readalllines(reader);
    EXPECT_FALSE(reader.failed());
    std::fclose(file);
    return lines;
}

// The name is in the base, so an initializer begins with its own inner braces, as in {"CrLf"}.
struct LineCase : testing::NamedCase {
    std::string bytes;
    std::vector<std::string> lines;
};

class LineEnds : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineEnds, SplitAtCrLfLoneCrAndLoneLf) {
    const LineCase& c = GetParam();
    // Every block size, down to two bytes, puts a line end across a block boundary somewhere.
    for (const std::size_t blocksize :
         {std::size_t{2}, std::size_t{3}, std::size_t{5}, LineReader::defaultblocksize}) {
        EXPECT_EQ(readall(c.bytes, blocksize), c.lines) << "block size " << blocksize;
    }
}

// A CR LF pair is one line end, but LF CR is two, so "a\n\rb" has an empty line in the middle. In
// "a\r\r\nb" the first CR stands alone and the second belongs to the LF. An end at the very end of
// the file starts no further line. The strings with a NUL need their lengths given, or they would
// stop at it.
INSTANTIATE_TEST_SUITE_P(
    Reader, LineEnds,
    ::testing::Values(LineCase{{"CrLf"}, "ab\r\ncd\r\n", {"ab", "cd"}},
                      LineCase{{"LoneLf"}, "ab\ncd\n", {"ab", "cd"}},
                      LineCase{{"LoneCr"}, "ab\rcd\r", {"ab", "cd"}},
                      LineCase{{"Mixed"}, "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                      LineCase{{"LfCrIsTwoLineEnds"}, "a\n\rb", {"a", "", "b"}},
                      LineCase{{"CrCrLf"}, "a\r\r\nb", {"a", "", "b"}},
                      LineCase{{"LastLineWithoutEnd"}, "ab\r\ncd", {"ab", "cd"}},
                      LineCase{{"OnlyLineEnds"}, "\r\n\n\r", {"", "", ""}},
                      LineCase{{"EmptyFile"}, "", {}},
                      LineCase{{"NulAndHighBitBytesAreOrdinary"},
                               std::string("a\0\xff\r\nb", 6),
                               {std::string("a\0\xff", 3), "b"}}),
    testing::casename);

// A source that gives at most a few bytes a read, and fails once its bytes run out when asked to.
class TrickleSource : public ByteSource {
public:
    // Keeps a view of the bytes, so the caller's string has to outlive the source.
    TrickleSource(std::string_view bytes, bool fails) : bytes_(bytes), fails_(fails) {}
    std::ptrdiff_t read(char* buffer, std::size_t size) override {
        // 0 means the end and -1 a failure; the reader must keep the two apart to report failed
        // rightly.
        if (bytes_.empty()) {
            return fails_ ? -1 : 0;
        }
        // Three bytes at most, even when more are asked for: a short read is not the end of the
        // input, and a reader that took it so would lose the rest.
        const std::size_t count = std::min({size, bytes_.size(), std::size_t{3}});
        bytes_.copy(buffer, count);
        bytes_.remove_prefix(count);
        return static_cast<std::ptrdiff_t>(count);
    }

private:
    std::string_view bytes_;
    bool fails_;
};

TEST(LineReader, ReadsMemoryAndShortReadsAsItReadsAFile) {
    // The long line exceeds all the block sizes below, and the final CR has no byte after it to
    // show whether an LF follows.
    const std::string bytes = "a\r\nbb\rccc\n\r\n" + std::string(70000, 'x') + "\r";
    const std::vector<std::string> expected = readall(bytes, LineReader::defaultblocksize);
    for (const std::size_t blocksize : {std::size_t{2}, std::size_t{5}, std::size_t{4 * 4096}}) {
        // Reading uses a source up, so both are made anew for each block size.
        MemorySource memory(bytes);
        TrickleSource trickle(bytes, false);
        for (ByteSource* source : std::initializer_list<ByteSource*>{&memory, &trickle}) {
            LineReader reader(*source, blocksize);
            const std::vector<std::string> lines = testing::readalllines(reader);
            EXPECT_FALSE(reader.failed());
            EXPECT_EQ(lines, expected) << "block size " << blocksize;
        }
    }
}

TEST(LineReader, AFailedReadEndsTheLinesAndIsReported) {
    // The reads give "ab\n", then "cd", then fail. The unended "cd" is still given as a line, so a
    // caller learns of the failure from failed and not from missing lines.
    TrickleSource source("ab\ncd", true);
    LineReader reader(source, 4);
    EXPECT_EQ(testing::readalllines(reader), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_TRUE(reader.readlines().empty());
    EXPECT_TRUE(reader.failed());
}

TEST(LineReader, KeepsALineLongerThanTheBuffer) {
    const std::string longline(10000, 'x');
    // The line is 625 times the block size, so the reader has to gather it over many reads and
    // still give it in one piece.
    EXPECT_EQ(readall(longline + "\r\nend", 16), (std::vector<std::string>{longline, "end"}));
}

// The lines that readlinewith gives, one call after another until it finds no more.
std::vector<std::string> readwith(const std::string& bytes, std::size_t blocksize,
                                  std::string_view what, std::size_t from) {
    testing::TempDir dir;
    const std::string path = dir.write("lines", bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    FileSource source(file);
    LineReader reader(source, blocksize);
    std::vector<std::string> lines;
    std::string_view line;
    std::size_t at;
    // The empty braces set no key and do not ask for a line end, so the text alone decides which
    // lines are given.
    while (reader.readlinewith(what, from, line, at, {})) {
        // The reported position is that of the first occurrence at or after from, counted from the
        // start of the line: for "MARK MARK" with from 2 it is 5.
        EXPECT_EQ(at, line.find(what, from)) << "where in the line it is";
        // Copied at once, because the view need not stay valid after the next call.
        lines.emplace_back(line);
    }
    // Once readlinewith has found no more, the lines after the last match are used up as well, so
    // the plain call gives nothing.
    EXPECT_TRUE(reader.readlines().empty());
    EXPECT_FALSE(reader.failed());
    std::fclose(file);
    return lines;
}

// What readlinewith must give: the lines of the file that hold the text at from or later.
std::vector<std::string> holding(const std::string& bytes, std::string_view what,
                                 std::size_t from) {
    std::vector<std::string> lines;
    for (const std::string& line : readall(bytes, LineReader::defaultblocksize)) {
        // When from lies past the end of the line, find returns npos, so a short line simply does
        // not count.
        if (line.find(what, from) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Small blocks put every line end and every occurrence across a block boundary somewhere; blocks
// of four pages and more are read a whole number of pages at a time.
const std::size_t blocksizes[] = {2, 3, 5, 7, 16, 17, 4 * 4096, LineReader::defaultblocksize};

struct WithCase {
    const char* name;
    std::string bytes;
    std::size_t from;
    std::vector<std::string> lines;
};

// The test library finds this overload by the argument's type and prints the case by its name
// instead of dumping its bytes.
void PrintTo(const WithCase& c, std::ostream* os) {
    *os << c.name;
}

class LinesWith : public ::testing::TestWithParam<WithCase> {};

TEST_P(LinesWith, GivesTheLinesThatHoldTheTextFromAnOffsetOn) {
    const WithCase& c = GetParam();
    // Checks the table against the plain reference first, so that a mistake in a case is not taken
    // for one in the reader.
    ASSERT_EQ(holding(c.bytes, "MARK", c.from), c.lines) << "the case itself is wrong";
    for (const std::size_t blocksize : blocksizes) {
        EXPECT_EQ(readwith(c.bytes, blocksize, "MARK", c.from), c.lines)
            << "block size " << blocksize;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, LinesWith,
    ::testing::Values(
        WithCase{"OneOfThree", "ab\r\nxx MARK yy\r\ncd\r\n", 0, {"xx MARK yy"}},
        WithCase{"NoneHoldsIt", "ab\r\nMAR K\r\nARK\r\n", 0, {}}, WithCase{"EmptyFile", "", 0, {}},
        WithCase{"BeforeTheOffsetDoesNotCount", "MARK yy\r\nx\r\n", 2, {}},
        WithCase{"AtTheOffsetCounts", "xxMARK\r\n", 2, {"xxMARK"}},
        WithCase{"ALaterOneInTheSameLineCounts",
                 "MARK MARK\r\nMARKxMARK",
                 2,
                 {"MARK MARK", "MARKxMARK"}},
        WithCase{"EveryKindOfLineEnd",
                 "a MARK\nb MARK\rc MARK\r\nd MARK",
                 0,
                 {"a MARK", "b MARK", "c MARK", "d MARK"}},
        WithCase{"CrLfPairsAndEmptyLines", "MARK\r\n\r\n\n\rMARK\r\n", 0, {"MARK", "MARK"}},
        WithCase{"LfCrIsTwoLineEnds", "x\n\rMARK", 0, {"MARK"}},
        WithCase{"NothingAfterTheText", "MARK", 0, {"MARK"}},
        WithCase{"OffsetPastTheLine", "MARK\r\n", 9, {}},
        WithCase{"HighBitAndNulBytes",
                 std::string("\0\xffMARK\xfe\r\n", 9),
                 0,
                 {std::string("\0\xffMARK\xfe", 7)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineReader, FindsTheTextInALineLongerThanTheBuffer) {
    const std::string longline = std::string(10000, 'x') + "MARK" + std::string(5000, 'y');
    // The last line has the text at 0, before the offset of 20, so the long line with its text at
    // 10000 is the one result.
    const std::string bytes = "a\r\n" + longline + "\r\nMARK";
    for (const std::size_t blocksize : {std::size_t{16}, std::size_t{4 * 4096}}) {
        EXPECT_EQ(readwith(bytes, blocksize, "MARK", 20), (std::vector<std::string>{longline}));
    }
}

// Files large enough to fill many blocks of every size, made of pieces that put line ends, the
// text and parts of it next to each other in every way.
TEST(LineReader, LinesWithTheTextAreThoseOfTheFileThatHoldIt) {
    std::mt19937 random(3);
    // Halves such as "MAR" and "K" can meet to form the text, or be parted by a line end, which
    // must not count as an occurrence.
    const std::string pieces[] = {"MARK", "MAR",  "K", "ARK", "\r",
                                  "\n",   "\r\n", "x", "yy",  std::string(40, 'z')};
    for (int round = 0; round < 12; ++round) {
        std::string bytes;
        // Six rounds of 300 bytes try the small blocks closely; six of 60000 also fill several
        // blocks of four pages.
        const std::size_t size = round < 6 ? 300 : 60000;
        while (bytes.size() < size) {
            bytes += pieces[random() % std::size(pieces)];
        }
        // Offsets from 0 to 3, so in most rounds a text at the very start of a line does not
        // count.
        const std::size_t from = random() % 4;
        const std::vector<std::string> expected = holding(bytes, "MARK", from);
        for (const std::size_t blocksize : blocksizes) {
            ASSERT_EQ(readwith(bytes, blocksize, "MARK", from), expected)
                << "round " << round << ", block size " << blocksize;
        }
    }
}

// Lines that fail the key, and an unended last line when asked, are left out; the rest are those
// that hold the text, whatever the block boundaries cut.
TEST(LineReader, LinesWithTheTextAreOnlyThoseWithTheKeyAndWithTheirEndWhenAsked) {
    std::mt19937 random(5);
    const std::string pieces[] = {"MARK", "(",    "((", "K",  "\r",
                                  "\n",   "\r\n", "x",  "yy", std::string(40, 'z')};
    // The key is the byte at index 2 of the line. "yy(MARK" and "x((MARK" pass, while "x(MARK" has
    // its bracket at 1 and fails.
    constexpr std::size_t keyat = 2;
    for (int round = 0; round < 12; ++round) {
        std::string bytes;
        const std::size_t size = round < 6 ? 300 : 60000;
        while (bytes.size() < size) {
            bytes += pieces[random() % std::size(pieces)];
        }
        const bool ended = round % 2 == 0;
        // Just the last line of a file can lack an end, and an empty file has no line at all; back
        // may not be called on an empty string, hence the order of the tests.
        const bool unendedlast = !bytes.empty() && bytes.back() != '\r' && bytes.back() != '\n';
        std::vector<std::string> expected;
        const std::vector<std::string> all = readall(bytes, LineReader::defaultblocksize);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::string& line = all[i];
            // The length is tested before the byte is read, so a line of one or two bytes fails
            // the key without a read past its end. The last line is left out when an end is asked
            // for and it has none.
            if (line.find("MARK", 0) != std::string::npos && line.size() > keyat &&
                line[keyat] == '(' && !(ended && unendedlast && i + 1 == all.size())) {
                expected.push_back(line);
            }
        }
        for (const std::size_t blocksize : blocksizes) {
            testing::TempDir dir;
            std::FILE* file = std::fopen(dir.write("lines", bytes).c_str(), "rb");
            FileSource source(file);
            LineReader reader(source, blocksize);
            std::vector<std::string> lines;
            std::string_view line;
            std::size_t at;
            // The key and the wish for an end are passed in, so the reader itself has to drop the
            // lines; nothing is filtered here afterwards.
            while (reader.readlinewith("MARK", 0, line, at, {keyat, '(', ended})) {
                lines.emplace_back(line);
            }
            std::fclose(file);
            ASSERT_EQ(lines, expected) << "round " << round << ", block size " << blocksize;
        }
    }
}

// A caller may use both ways of reading on one file: each goes on where the other stopped.
TEST(LineReader, ReadlinesAndReadlinewithTakeTurns) {
    std::mt19937 random(9);
    const std::string pieces[] = {"MARK", "a", "\r", "\n", "\r\n", std::string(30, 'b')};
    std::string bytes;
    while (bytes.size() < 50000) {
        bytes += pieces[random() % std::size(pieces)];
    }
    const std::vector<std::string> all = readall(bytes, LineReader::defaultblocksize);
    for (const std::size_t blocksize : blocksizes) {
        testing::TempDir dir;
        const std::string path = dir.write("lines", bytes);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        FileSource source(file);
        LineReader reader(source, blocksize);
        std::size_t next = 0;  // the index in all of the line to read next
        // Begins with readlines and changes over after each call. Both branches move next by what
        // they took, so a line skipped or given twice at a changeover shows up in the next
        // comparison.
        for (bool with = false;; with = !with) {
            if (with) {
                std::string_view line;
                std::size_t at;
                // readlinewith passes over the lines without the text, so next has to skip them
                // too before the results are compared.
                while (next < all.size() && all[next].find("MARK") == std::string::npos) {
                    ++next;
                }
                // A true result is expected just when a line with the text is left. At the end it
                // must be false, and the loop stops there before line is used.
                ASSERT_EQ(reader.readlinewith("MARK", 0, line, at, {}), next < all.size());
                if (next == all.size()) {
                    break;
                }
                ASSERT_EQ(line, all[next]) << "block size " << blocksize;
                ++next;
            } else {
                const std::string_view run = reader.readlines();
                // An empty run means the end and nothing else, so all the lines must have been
                // given by then.
                if (run.empty()) {
                    ASSERT_EQ(next, all.size()) << "block size " << blocksize;
                    break;
                }
                // One run may hold many lines, which are split by the reference and compared one
                // by one before the next call to the reader.
                for (const std::string& line : testing::referencelines(run)) {
                    ASSERT_LT(next, all.size());
                    ASSERT_EQ(line, all[next]) << "block size " << blocksize;
                    ++next;
                }
            }
        }
        // Either way of reading may have found the end; after both, the reader has to stay there.
        EXPECT_TRUE(reader.readlines().empty());
        std::fclose(file);
    }
}

}  // namespace
}  // namespace logutil
