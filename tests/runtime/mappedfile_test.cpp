#include "runtime/mappedfile.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/filerange.hpp"
#include "runtime/linereader.hpp"
#include "support/lines.hpp"
#include "support/tempdir.hpp"

namespace logutil {
namespace {

// Blocks of four pages, taken in from the mapping 32 at a time: steps of 512 KiB.
constexpr std::size_t blocksize = 16384;
constexpr std::size_t step = 32 * blocksize;

// Lines of every length and line end, some holding the marker, over more than two of the steps in
// which a reader takes in a mapping, with a CR LF split across each step's end and a long line
// across one.
std::string manylines(std::size_t size) {
    std::mt19937 random(23);
    const char* ends[] = {"\r\n", "\n", "\r"};
    std::string bytes;
    while (bytes.size() < size) {
        if (bytes.size() % step > step - 300) {
            bytes.append(step - bytes.size() % step - 1, 'a');
            bytes += "\r\nMARK crossing\r\n";
            bytes += std::string(step / 2, 'x') + "MARK\n";
        }
        const std::size_t length = random() % 90;
        std::string line(length, static_cast<char>('b' + random() % 20));
        if (random() % 4 == 0) {
            line.insert(line.size() / 2, "MARK");
        }
        bytes += line + ends[random() % 3];
    }
    return bytes + "last MARK without its end";
}

struct Mapped {
    int descriptor = -1;
    MappedFile mapping;

    explicit Mapped(const std::string& path) : descriptor(::open(path.c_str(), O_RDONLY)) {
        EXPECT_GE(descriptor, 0);
        const off_t size = ::lseek(descriptor, 0, SEEK_END);
        EXPECT_TRUE(mapping.map(descriptor, static_cast<std::uint64_t>(size)));
    }
    ~Mapped() {
        mapping.unmap();
        ::close(descriptor);
    }
};

// The lines a reader of the mapping and then of the rest of the file gives: every line, or those
// that hold the marker.
std::vector<std::string> readmapped(Mapped& mapped, bool marked, bool& failed) {
    RangeSource rest(fileat(mapped.descriptor), mapped.mapping.bytes().size(), RangeSource::toend);
    AfterMappingSource after(mapped.mapping, rest);
    LineReader reader(after, mapped.mapping, blocksize);
    std::vector<std::string> lines;
    if (marked) {
        std::string_view line;
        std::size_t at;
        while (reader.readlinewith("MARK", 0, line, at, {})) {
            lines.emplace_back(line);
        }
    } else {
        lines = testing::readalllines(reader);
    }
    failed = reader.failed();
    return lines;
}

std::vector<std::string> expected(const std::string& bytes, bool marked) {
    std::vector<std::string> lines;
    for (const std::string& line : testing::referencelines(bytes)) {
        if (!marked || line.find("MARK") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(MappedFile, AReaderOfAMappingGivesTheLinesOfTheFileAndWhatWasWrittenAfterIt) {
    const std::string bytes = manylines(2 * step + step / 3);
    const std::string added = " goes on\r\nMARK added\nand more";
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "lines with the marker" : "every line");
        testing::TempDir dir;
        const std::string path = dir.write("log", bytes);
        Mapped mapped(path);
        std::FILE* append = std::fopen(path.c_str(), "ab");
        ASSERT_NE(append, nullptr);
        std::fputs(added.c_str(), append);
        std::fclose(append);
        bool failed = true;
        EXPECT_EQ(readmapped(mapped, marked, failed), expected(bytes + added, marked));
        EXPECT_FALSE(failed);
        EXPECT_FALSE(mapped.mapping.cut());
    }
}

// A log rotated by copying and truncating it is cut short while a reader maps it: the pages past
// its new end would fault. The reader gets the lines of the shorter file, its last line, cut,
// as any last line, and nothing after the cut that the mapping had held.
TEST(MappedFile, AFileCutShortWhileMappedReadsAsTheShorterFile) {
    const std::string bytes = manylines(2 * step + step / 3);
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1000}, step + 4096 + 77, bytes.size() - 1}) {
        for (const bool marked : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (marked ? " lines with the marker" : ""));
            testing::TempDir dir;
            const std::string path = dir.write("log", bytes);
            Mapped mapped(path);
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);
            bool failed = true;
            EXPECT_EQ(readmapped(mapped, marked, failed),
                      expected(bytes.substr(0, length), marked));
            EXPECT_FALSE(failed);
            // A cut within the last page of the shorter file reads as zeros without a fault.
            if (length + 4096 < bytes.size()) {
                EXPECT_TRUE(mapped.mapping.cut());
                EXPECT_TRUE(mapped.mapping.cutshort());
            }
            EXPECT_EQ(mapped.mapping.length(), length);
        }
    }
}

}  // namespace
}  // namespace logutil
