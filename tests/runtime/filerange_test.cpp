#include "runtime/filerange.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/memoryat.hpp"
#include "support/tempdir.hpp"

namespace logutil {
namespace {

using testing::memoryat;

// Whether a line starts at offset at of text, inside it: after an LF, or after a CR that no LF
// follows.
bool startsline(std::string_view text, std::size_t at) {
    return at > 0 && at < text.size() &&
           (text[at - 1] == '\n' || (text[at - 1] == '\r' && text[at] != '\n'));
}

// The cuts as they are meant: each at the first line start at or after where it aims, evenly
// spread, unless the cut before it lies past that; the rest go with the last range once no line
// starts after the aim.
std::vector<std::uint64_t> expectedcuts(std::string_view text, std::size_t count) {
    const std::uint64_t size = text.size();
    std::vector<std::uint64_t> cuts(count + 1, 0);
    bool none = false;
    for (std::size_t k = 1; k < count; ++k) {
        const std::uint64_t aim = size / count * k + size % count * k / count;
        cuts[k] = cuts[k - 1];
        if (none || aim <= cuts[k - 1]) {
            continue;
        }
        std::uint64_t at = aim;
        while (at < size && !startsline(text, static_cast<std::size_t>(at))) {
            ++at;
        }
        if (at < size) {
            cuts[k] = at;
        } else {
            none = true;
        }
    }
    cuts[count] = size;
    return cuts;
}

// Texts with every kind of line end, lines longer than a range and ends that may yet go on: every
// count of ranges, with reads of every small length, so that a line end falls on the edge of a
// read in every way.
TEST(LineCuts, FallAtTheFirstLineStartAtOrAfterWhereTheyAim) {
    const std::string texts[] = {
        "",
        "x",
        "\r\n",
        "ab\r\ncd\r\nef\r\ngh\r\n",
        "ab\rcd\ref\rgh\r",
        "ab\ncd\nef\ngh\n",
        "a\r\r\nb\n\rc\r\n\nd\r\re",
        std::string(50, 'y') + "\r\nshort\r\n" + std::string(40, 'z'),
        "one\r\ntwo\r\nthree without an end",
        "\n\n\n\n\n\n\n\n\r\r\r\r\r\r\r\r\r\n\r\n\r\n",
        "line\r",
    };
    for (const std::string& text : texts) {
        for (std::size_t count = 1; count <= 9; ++count) {
            for (const std::size_t most : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                           std::size_t{5}, static_cast<std::size_t>(-1)}) {
                EXPECT_EQ(linecuts(memoryat(text, most), text.size(), count),
                          expectedcuts(text, count))
                    << "text " << ::testing::PrintToString(text) << ", " << count << " ranges";
            }
        }
    }
}

TEST(LineCuts, AreNoneWhenAReadFails) {
    const ReadAt failing = [](char*, std::size_t, std::uint64_t) -> std::ptrdiff_t { return -1; };
    EXPECT_TRUE(linecuts(failing, 1000, 4).empty());
}

// A range gives its own bytes and no others; read a whole number of pages at a time, as the line
// reader reads, every read after the first starts a page. The last range reads on to the end.
TEST(RangeSource, ReadsItsBytesOnWholePagesAfterTheFirst) {
    std::string bytes(3 * 4096 + 100, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<char>('a' + k % 26);
    }
    struct Range {
        std::uint64_t from;
        std::uint64_t to;
    };
    for (const Range range : {Range{0, 5000}, Range{1, 4096}, Range{4095, 8193}, Range{5000, 5001},
                              Range{7000, RangeSource::toend}, Range{0, RangeSource::toend},
                              Range{bytes.size(), RangeSource::toend}, Range{10, 10}}) {
        std::vector<std::uint64_t> offsets;
        const ReadAt reader = memoryat(bytes);
        RangeSource source(
            [&](char* buffer, std::size_t size, std::uint64_t offset) {
                offsets.push_back(offset);
                return reader(buffer, size, offset);
            },
            range.from, range.to);
        std::string got;
        char buffer[2 * 4096];
        for (std::ptrdiff_t n; (n = source.read(buffer, sizeof buffer)) > 0;) {
            got.append(buffer, static_cast<std::size_t>(n));
        }
        const std::uint64_t to = std::min<std::uint64_t>(range.to, bytes.size());
        EXPECT_EQ(got, bytes.substr(range.from, to - range.from)) << range.from << " to " << to;
        for (std::size_t k = 1; k < offsets.size(); ++k) {
            // The one at the end of the file, which finds it, may start anywhere.
            EXPECT_TRUE(offsets[k] % 4096 == 0 || offsets[k] == bytes.size())
                << "read " << k << " at " << offsets[k] << " of the range from " << range.from;
        }
    }
}

TEST(RangeSource, ReadsAnOpenFileWithoutMovingItsOffset) {
    testing::TempDir dir;
    const std::string path = dir.write("log", "first\r\nsecond\r\nthird\r\n");
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    RangeSource source(fileat(descriptor), 7, 15);
    char buffer[64];
    const std::ptrdiff_t got = source.read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0))),
              "second\r\n");
    EXPECT_EQ(source.read(buffer, sizeof buffer), 0);
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), 0);
    ::close(descriptor);
}

}  // namespace
}  // namespace logutil
