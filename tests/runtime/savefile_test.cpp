#include "runtime/savefile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tempdir.hpp"

#if defined(__unix__)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#endif

namespace logutil {
namespace {

std::vector<std::string> namesin(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SplitPath, GivesTheFolderAndTheLastName) {
    struct Case {
        std::string path, folder, name;
    };
    for (const Case& c : std::vector<Case>{{"iplist.txt", ".", "iplist.txt"},
                                           {"logs/iplist.txt", "logs", "iplist.txt"},
                                           {"/iplist.txt", "/", "iplist.txt"},
                                           {"/srv/q2/iplist.txt", "/srv/q2", "iplist.txt"},
                                           {"logs/", "logs", ""},
                                           {"./c:x", ".", "c:x"}}) {
        const PathParts parts = splitpath(c.path);
        EXPECT_EQ(parts.folder, c.folder) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
    }
}

#if defined(__unix__)
TEST(ReplaceFile, LeavesOnlyTheNewListAndGivesItsStamp) {
    testing::TempDir dir;
    const std::string path = dir.write("iplist.txt", "old\r\n");
    FileStamp written;
    std::string problem;
    ASSERT_TRUE(replacefile(path, "new, 1.2.3.4\r\n", &written, &problem)) << problem;
    EXPECT_EQ(testing::TempDir::read(path), "new, 1.2.3.4\r\n");
    EXPECT_EQ(namesin(dir.path()), std::vector<std::string>{"iplist.txt"});
    EXPECT_EQ(stampof(path), written);
}

// A new list is made as any new file is, so an administrator's umask keeps it from other users.
TEST(ReplaceFile, MakesANewListWithTheModeTheUmaskLeaves) {
    testing::TempDir dir;
    const mode_t before = ::umask(027);
    const bool replaced = replacefile(dir.file("iplist.txt"), "a, 1\r\n");
    ::umask(before);
    ASSERT_TRUE(replaced);
    struct stat after {};
    ASSERT_EQ(::stat(dir.file("iplist.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// The folder is held open: renamed after it was opened, the file is still written in it, never in
// whatever now has its old name.
TEST(ReplaceFileIn, WritesInTheFolderItOpenedWhereverItHasGone) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "q2");
    dir.write("q2/iplist.txt", "old\r\n");
    FolderHandle folder;
    ASSERT_TRUE(folder.open(dir.file("q2")));
    std::filesystem::rename(dir.path() / "q2", dir.path() / "moved");
    std::filesystem::create_directory(dir.path() / "q2");
    std::string problem;
    ASSERT_TRUE(replacefilein(folder, "iplist.txt", "new\r\n", nullptr, &problem)) << problem;
    EXPECT_EQ(testing::TempDir::read(dir.file("moved/iplist.txt")), "new\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "q2"));
}

// Through a folder's handle a link at the name is not followed, nor replaced; a name that is no
// plain name in the folder is refused.
TEST(ReplaceFileIn, RefusesALinkAndANameOutsideTheFolder) {
    testing::TempDir dir;
    const std::string target = dir.write("target.txt", "kept\r\n");
    std::filesystem::create_directory(dir.path() / "q2");
    std::filesystem::create_symlink(target, dir.path() / "q2" / "iplist.txt");
    FolderHandle folder;
    ASSERT_TRUE(folder.open(dir.file("q2")));
    for (const std::string name : {"iplist.txt", "../target.txt", "", ".", ".."}) {
        std::string problem;
        EXPECT_FALSE(replacefilein(folder, name, "new\r\n", nullptr, &problem)) << name;
        EXPECT_EQ(problem, "it is not a regular file") << name;
    }
    EXPECT_EQ(testing::TempDir::read(target), "kept\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "q2" / "iplist.txt"));
    EXPECT_EQ(namesin(dir.path() / "q2"), std::vector<std::string>{"iplist.txt"});
}

TEST(ReplaceFileIn, NeedsAnOpenFolder) {
    const FolderHandle folder;
    std::string problem;
    EXPECT_FALSE(replacefilein(folder, "iplist.txt", "new\r\n", nullptr, &problem));
    EXPECT_EQ(problem, "Bad file descriptor");
    FolderHandle missing;
    EXPECT_FALSE(missing.open("/nonexistent-folder-of-the-tests", &problem));
    EXPECT_EQ(problem, "No such file or directory");
}

// A write that fails half-way, here at the file size limit (as a full disk would), says the
// system's reason, leaves the old list as it was and nothing beside it.
TEST(ReplaceFile, FailedWriteGivesTheReasonAndLeavesTheOldListAlone) {
    testing::TempDir dir;
    const std::string path = dir.write("iplist.txt", "old\r\n");
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 4096;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                std::_Exit(2);
            }
            std::string problem;
            const bool replaced = replacefile(path, std::string(100000, 'x'), nullptr, &problem);
            std::_Exit(!replaced && problem == "File too large" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(testing::TempDir::read(path), "old\r\n");
    EXPECT_EQ(namesin(dir.path()), std::vector<std::string>{"iplist.txt"});
}

// Links are followed to the file they name, however they are chained or where they point; a
// loop of them is refused with the system's words.
TEST(ReplaceFile, FollowsChainedAndRelativeLinksAndRefusesALoop) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "lists");
    const std::string path = dir.write("lists/iplist.txt", "old\r\n");
    std::filesystem::create_symlink("lists/iplist.txt", dir.path() / "first");
    std::filesystem::create_symlink(dir.file("first"), dir.path() / "second");
    ASSERT_TRUE(replacefile(dir.file("second"), "new\r\n"));
    EXPECT_EQ(testing::TempDir::read(path), "new\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "first"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "second"));

    std::filesystem::create_symlink("loopb", dir.path() / "loopa");
    std::filesystem::create_symlink("loopa", dir.path() / "loopb");
    std::string problem;
    EXPECT_FALSE(replacefile(dir.file("loopa"), "new\r\n", nullptr, &problem));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "loopa"));
}
#endif

}  // namespace
}  // namespace logutil
