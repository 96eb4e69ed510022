#include "runtime/linereader.hpp"

#include <gtest/gtest.h>

#include "support/cases.hpp"

#include <string>
#include <vector>

#include "support/tempdir.hpp"

namespace logutil {
namespace {

std::vector<std::string> readall(const std::string& bytes, std::size_t blocksize) {
    testing::TempDir dir;
    const std::string path = dir.write("lines", bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    LineReader reader(file, blocksize);
    std::vector<std::string> lines;
    while (!reader.atend()) {
        lines.emplace_back(reader.readline());
    }
    EXPECT_FALSE(reader.failed());
    std::fclose(file);
    return lines;
}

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

INSTANTIATE_TEST_SUITE_P(Reader, LineEnds,
                         ::testing::Values(LineCase{"CrLf", "ab\r\ncd\r\n", {"ab", "cd"}},
                                           LineCase{"LoneLf", "ab\ncd\n", {"ab", "cd"}},
                                           LineCase{"LoneCr", "ab\rcd\r", {"ab", "cd"}},
                                           LineCase{"Mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                                           LineCase{"LfCrIsTwoLineEnds", "a\n\rb", {"a", "", "b"}},
                                           LineCase{"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
                                           LineCase{"LastLineWithoutEnd", "ab\r\ncd", {"ab", "cd"}},
                                           LineCase{"OnlyLineEnds", "\r\n\n\r", {"", "", ""}},
                                           LineCase{"EmptyFile", "", {}},
                                           LineCase{"NulAndHighBitBytesAreOrdinary",
                                                    std::string("a\0\xff\r\nb", 6),
                                                    {std::string("a\0\xff", 3), "b"}}),
                         testing::casename);

TEST(LineReader, KeepsALineLongerThanTheBuffer) {
    const std::string longline(10000, 'x');
    EXPECT_EQ(readall(longline + "\r\nend", 16), (std::vector<std::string>{longline, "end"}));
}

}  // namespace
}  // namespace logutil
