/*
 * Exercises files known by number: opening in each mode, reading lines, printing and closing. A
 * number can be opened again once its file is closed.
 */
#include "runtime/textfiles.hpp"

#include <gtest/gtest.h>

#include "support/tempdir.hpp"

namespace logutil {
namespace {

TEST(TextFiles, RefusesMissingFilesAndFoldersForInput) {
    testing::TempDir dir;
    TextFiles files;
    EXPECT_FALSE(files.openfile(1, dir.file("missing"), FileMode::input));
    // On some systems a plain fopen for reading succeeds on a folder, so this needs a refusal of
    // its own.
    EXPECT_FALSE(files.openfile(1, dir.path().string(), FileMode::input));
    EXPECT_FALSE(files.openfile(1, "", FileMode::input));
    EXPECT_FALSE(files.isopen(1));
}

TEST(TextFiles, ReadsLinesAndKnowsTheLength) {
    testing::TempDir dir;
    TextFiles files;
    ASSERT_TRUE(files.openfile(2, dir.write("f", "one\r\ntwo"), FileMode::input));
    // Line ends count: 3 + 2 + 3 bytes.
    EXPECT_EQ(files.filelength(2), 8);
    EXPECT_FALSE(files.atendoffile(2));
    EXPECT_EQ(files.readline(2), "one");
    // The last line has no line end and is still returned whole.
    EXPECT_EQ(files.readline(2), "two");
    EXPECT_TRUE(files.atendoffile(2));
    files.closeallfiles();
    EXPECT_FALSE(files.isopen(2));
}

TEST(TextFiles, PrintLineAddsNoLineEndAndAppendKeepsWhatIsThere) {
    testing::TempDir dir;
    const std::string path = dir.write("f", "old\r\n");
    TextFiles files;
    ASSERT_TRUE(files.openfile(2, path, FileMode::append));
    EXPECT_TRUE(files.printline(2, "a, 1\r\n"));
    EXPECT_TRUE(files.printline(2, ""));
    // Closed before reading back, so that no printed text is still waiting in a buffer.
    files.closefile(2);
    EXPECT_EQ(testing::TempDir::read(path), "old\r\na, 1\r\n");

    // Output starts from an empty file, so nothing of the earlier lines remains.
    ASSERT_TRUE(files.openfile(2, path, FileMode::output));
    EXPECT_TRUE(files.printline(2, "new"));
    files.closefile(2);
    EXPECT_EQ(testing::TempDir::read(path), "new");
}

}  // namespace
}  // namespace logutil
