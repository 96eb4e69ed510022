/*
 * Checks which paths the file functions accept and what replacing a file keeps. Links to regular
 * files are followed, while other kinds of file and drive-letter paths are refused by opening,
 * locking and replacing alike. Kept files are matched by the file itself, not by the spelling of
 * its path. Each test works in a temporary folder of its own, and most look at the disk
 * afterwards, since a refusal must also change nothing.
 */
#include "runtime/regularfile.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/filelock.hpp"
#include "runtime/filereader.hpp"
#include "runtime/keptfiles.hpp"
#include "runtime/savefile.hpp"
#include "support/hostile.hpp"
#include "support/tempdir.hpp"

#if defined(__unix__)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace logutil {
namespace {

TEST(RegularFile, OpensARegularFileAndALinkToOneInEveryMode) {
    testing::TempDir dir;
    const std::string path = dir.write("list.txt", "old\r\n");
    const std::string link = dir.file("link.txt");
    std::filesystem::create_symlink(path, link);
    // Output comes last because it empties the file; the check after the loop then shows that it
    // reached the target through the link.
    for (const FileMode mode : {FileMode::input, FileMode::append, FileMode::output}) {
        std::FILE* file = openregularfile(link, mode);
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    EXPECT_EQ(testing::TempDir::read(path), "") << "output empties the file";
    // Input never creates a file, so a missing one gives null, whereas append below makes it.
    EXPECT_EQ(openregularfile(dir.file("missing.txt"), FileMode::input), nullptr);
    std::FILE* created = openregularfile(dir.file("new.txt"), FileMode::append);
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "new.txt"));
}

#if defined(__unix__)
// The parameter is one kind of file that is not regular; SetUp makes it afresh in the temporary
// folder for each kind.
class NotRegular : public ::testing::TestWithParam<testing::Hostile> {
protected:
    testing::TempDir dir;
    std::string path;

    void SetUp() override {
        path = testing::makehostile(dir.path(), "hostile", GetParam());
        // An empty path means that the kind could not be made, as when it needs rights this user
        // lacks, so the test is skipped rather than failed.
        if (path.empty()) {
            GTEST_SKIP() << "this user cannot make one here";
        }
    }
};

// In a child that an alarm ends, so that an open which waits fails the test instead of hanging it.
TEST_P(NotRegular, IsRefusedAtOnceInEveryModeAndNeverReplaced) {
    // Taken in the parent before the child runs, so that the comparison at the end shows whether
    // any attempt put another kind of file at the path.
    const auto kind = testing::kindat(path);
    EXPECT_EXIT(
        {
            ::alarm(10);
            bool refused = true;
            for (const FileMode mode : {FileMode::input, FileMode::append, FileMode::output}) {
                // Once one call is not refused the flag stays false and the later calls are
                // skipped; the child then exits with 1.
                refused = refused && openregularfile(path, mode) == nullptr;
            }
            refused = refused && !regularorabsent(path) && !replacefile(path, "new\r\n");
            FileLock lock;
            refused = refused &&
                      lock.lock(path, std::chrono::milliseconds(0)) == FileLock::Outcome::failed;
            std::_Exit(refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(testing::kindat(path), kind);
}

INSTANTIATE_TEST_SUITE_P(Hostile, NotRegular, ::testing::ValuesIn(testing::hostilekinds),
                         [](const auto& info) { return testing::hostilename(info.param); });

// Where there are no drives, such a path is no file, however the operation would make one.
TEST(DriveLetterPath, NamesNoFileAndNothingIsMadeOfIt) {
    testing::TempDir dir;
    // Names such as c:x are relative here, so a file made by mistake would land in the temporary
    // folder, where the emptiness check below finds it.
    const testing::WorkingFolder working(dir.path());
    for (const std::string path : {"c:\\logs\\iplist.txt", "c:x", "Z:", "c:\\"}) {
        EXPECT_TRUE(namesadrive(path)) << path;
        for (const FileMode mode : {FileMode::input, FileMode::append, FileMode::output}) {
            EXPECT_EQ(openregularfile(path, mode), nullptr) << path;
        }
        EXPECT_FALSE(createifmissing(path)) << path;
        EXPECT_FALSE(regularorabsent(path)) << path;
        EXPECT_FALSE(replacefile(path, "a, 1\r\n")) << path;
        FileLock lock;
        EXPECT_EQ(lock.lock(path, std::chrono::milliseconds(0)), FileLock::Outcome::failed);
        EXPECT_EQ(FileReader::open(path), nullptr) << path;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // Only one ASCII letter followed at once by a colon names a drive: here a prefix, a digit, two
    // letters, no colon, no letter and a byte above ASCII each break that form.
    for (const std::string path : {"./c:x", "1:x", "cc:x", "c", ":x", "\xe9:x"}) {
        EXPECT_FALSE(namesadrive(path)) << path;
    }
    // The leading ./ is the way to reach a file really called c:x.
    ASSERT_TRUE(replacefile("./c:x", "a, 1\r\n"));
    EXPECT_EQ(testing::TempDir::read("./c:x"), "a, 1\r\n");
}

// The files a list must never take the place of are known however a path names them.
TEST(KeptFiles, AreNamedByAnyPathToThemAndNothingElse) {
    testing::TempDir dir;
    const std::string log = dir.write("server.log", "x");
    const std::string other = dir.write("other.log", "y");
    std::filesystem::create_symlink(log, dir.file("link.log"));
    std::filesystem::create_hard_link(other, dir.file("hard.log"));
    KeptFiles kept;
    kept.add(log);
    // A file can be added by its identity with a label of its own, and namedby then gives that
    // label instead of a path.
    kept.add(FileIdentity::ofpath(other), "the loaded log");
    // A file that does not exist has no identity to compare, so adding it must not make its path,
    // or another missing one, match later.
    kept.add(dir.file("missing.log"));
    ASSERT_NE(kept.namedby(dir.file("link.log")), nullptr);
    // The answer is the name the file was added under, not the path that was asked about.
    EXPECT_EQ(*kept.namedby(dir.file("link.log")), log);
    EXPECT_EQ(*kept.namedby((dir.path() / "." / "server.log").string()), log);
    ASSERT_NE(kept.namedby(dir.file("hard.log")), nullptr);
    EXPECT_EQ(*kept.namedby(dir.file("hard.log")), "the loaded log");
    EXPECT_EQ(kept.namedby(dir.file("missing.log")), nullptr);
    EXPECT_EQ(kept.namedby(dir.write("list.txt", "")), nullptr);
    EXPECT_EQ(kept.namedby(""), nullptr);
}

// Standard input is known by the file it is, whatever name the shell gave it.
TEST(KeptFiles, KnowStandardInputByItsFile) {
    testing::TempDir dir;
    const std::string log = dir.write("server.log", "x");
    // The real standard input is set aside so that it can be put back for the tests that follow in
    // the same process.
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    std::FILE* file = std::fopen(log.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_GE(::dup2(::fileno(file), STDIN_FILENO), 0);
    KeptFiles kept;
    // The identity has to be taken now, while descriptor 0 is the log; by the time namedby is
    // asked, standard input is the old one again.
    kept.addstandardinput();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    std::fclose(file);
    ASSERT_NE(kept.namedby(log), nullptr);
    EXPECT_STREQ(kept.namedby(log)->c_str(), KeptFiles::standardinput);
    EXPECT_EQ(kept.namedby(dir.write("other.log", "y")), nullptr);
}

// The writer writes through a link to the file it names, and the link stays a link.
TEST(ReplaceFile, WritesThroughALinkAndKeepsTheMode) {
    testing::TempDir dir;
    const std::string path = dir.write("list.txt", "old\r\n");
    ::chmod(path.c_str(), 0640);
    const std::string link = dir.file("link.txt");
    std::filesystem::create_symlink(path, link);
    ASSERT_TRUE(replacefile(link, "new\r\n"));
    // Had the rename been done on the link's own name, a regular file would stand here.
    EXPECT_EQ(testing::kindat(link), std::filesystem::file_type::symlink);
    EXPECT_EQ(testing::TempDir::read(path), "new\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The mask drops the file type bits. With a common umask of 022 a new file would get 0644, so
    // 0640 shows that the mode came from the old list.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// The new list is a new file: a second hard link to the old one keeps what it held.
TEST(ReplaceFile, LeavesASecondHardLinkWithTheOldContents) {
    testing::TempDir dir;
    const std::string path = dir.write("list.txt", "old\r\n");
    const std::string second = dir.file("second.txt");
    // Both names share one file at first, so writing in place would change what the second name
    // reads.
    std::filesystem::create_hard_link(path, second);
    ASSERT_TRUE(replacefile(path, "new\r\n"));
    EXPECT_EQ(testing::TempDir::read(path), "new\r\n");
    EXPECT_EQ(testing::TempDir::read(second), "old\r\n");
}

// Root saving a user's list leaves it the user's, with its mode.
TEST(ReplaceFile, KeepsTheOwnerAndGroupOfTheList) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file another owner";
    }
    testing::TempDir dir;
    const std::string path = dir.write("list.txt", "old\r\n");
    // The owner and the group differ from each other and from root's 0, so neither a swap of the
    // two nor a lost owner can pass.
    constexpr uid_t user = 1000;
    constexpr gid_t group = 1001;
    ASSERT_EQ(::chown(path.c_str(), user, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(replacefile(path, "new\r\n"));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, user);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(testing::TempDir::read(path), "new\r\n");
}
#endif

}  // namespace
}  // namespace logutil
