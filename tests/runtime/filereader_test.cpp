/*
 * Checks that a file opens for reading by lines with its length known, that what cannot be read as
 * a file gives null, and that creating a missing file leaves an existing one as it was.
 */
#include "runtime/filereader.hpp"

#include <gtest/gtest.h>

#include "support/lines.hpp"
#include "support/tempdir.hpp"

namespace logutil {
namespace {

TEST(FileReader, RefusesMissingFilesAndFolders) {
    testing::TempDir dir;
    EXPECT_EQ(FileReader::open(dir.file("missing")), nullptr);
    EXPECT_EQ(FileReader::open(dir.path().string()), nullptr);
    EXPECT_EQ(FileReader::open(""), nullptr);
}

TEST(FileReader, ReadsLinesAndKnowsTheLength) {
    testing::TempDir dir;
    const auto file = FileReader::open(dir.write("f", "one\r\ntwo"));
    ASSERT_NE(file, nullptr);
    // Two words of three bytes and one CR LF: the length counts the line end.
    EXPECT_EQ(file->length(), 8);
    EXPECT_EQ(testing::readalllines(file->lines()), (std::vector<std::string>{"one", "two"}));
    // Calling lines again goes on with the same reading, now at its end. Empty lines alone could
    // also mean a failed read, so failed is asked as well.
    EXPECT_TRUE(file->lines().readlines().empty());
    EXPECT_FALSE(file->lines().failed());
}

TEST(FileReader, CreateIfMissingMakesAnEmptyFileAndKeepsWhatIsThere) {
    testing::TempDir dir;
    const std::string path = dir.write("f", "old\r\n");
    EXPECT_TRUE(createifmissing(path));
    EXPECT_EQ(testing::TempDir::read(path), "old\r\n");
    EXPECT_TRUE(createifmissing(dir.file("new")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("new")));
    EXPECT_EQ(testing::TempDir::read(dir.file("new")), "");
    EXPECT_FALSE(createifmissing(dir.file("nowhere/new")));
}

}  // namespace
}  // namespace logutil
