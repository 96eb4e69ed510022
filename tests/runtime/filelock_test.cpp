/*
 * Checks that a lock on a path has one holder at a time, and that a stamp shows whether the
 * contents or the file itself changed. Several FileLock objects contend within one process, so the
 * lock has to keep out objects of its own process too. A lock ends by unlock or with its object's
 * scope, after which the tests look at what is left in the folder. A call to replacefile puts
 * another file at the path, which both a waiter and the clean-up must notice.
 */
#include "runtime/filelock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/savefile.hpp"
#include "support/tempdir.hpp"

namespace logutil {
namespace {

using std::chrono::milliseconds;
using Outcome = FileLock::Outcome;

// The order of a directory iterator is unspecified, so comparing the result with a fixed list
// works for the callers here because they expect one name at most.
std::vector<std::string> namesin(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(FileStamp, ChangesWithTheContentsAndWithTheFileInThePlace) {
    testing::TempDir dir;
    const std::string path = dir.write("list.txt", "a, 1\r\n");
    const auto first = stampof(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(stampof(path), first);
    // Four characters and the two bytes of the line end: the size counts bytes as stored.
    EXPECT_EQ(first->size, 6);

    dir.write("list.txt", "a, 2\r\nb, 3\r\n");  // in place: the same file, longer
    const auto inplace = stampof(path);
    ASSERT_TRUE(inplace);
    EXPECT_TRUE(inplace->issamefile(*first));
    EXPECT_NE(inplace, first);
    // As long as before, but written at another time.
    const auto time = std::filesystem::last_write_time(path);
    // The size stays at 12 bytes and only the write time moves, so the stamps can differ here by
    // the time alone.
    std::filesystem::last_write_time(path, time - std::chrono::seconds(5));
    EXPECT_NE(stampof(path), inplace);
    EXPECT_EQ(stampof(path)->size, inplace->size);

    // The new file has 6 bytes, as many as the first one had, so issamefile has to go by the
    // file's identity and not by its size.
    ASSERT_TRUE(replacefile(path, "a, 2\r\n"));  // another file in its place
    const auto replaced = stampof(path);
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(replaced->issamefile(*first));
    EXPECT_FALSE(stampof(dir.file("missing.txt")));
}

TEST(FileLock, IsHeldByOneAtATimeAndLeavesNothingBesideTheFile) {
    testing::TempDir dir;
    const std::string path = dir.write("list.txt", "a, 1\r\n");
    FileLock first;
    ASSERT_EQ(first.lock(path, milliseconds(0)), Outcome::locked);
    EXPECT_FALSE(first.madefile());
    EXPECT_EQ(first.stamp(), stampof(path));

    FileLock second;
    EXPECT_EQ(second.lock(path, milliseconds(0)), Outcome::busy);
    // With a wait of 30 ms the holder still has the lock, so the outcome is the same as without
    // waiting. The object stays usable after a busy result, as the next lock on it shows.
    EXPECT_EQ(second.lock(path, milliseconds(30)), Outcome::busy);
    first.unlock();
    EXPECT_EQ(second.lock(path, milliseconds(0)), Outcome::locked);
    second.unlock();
    EXPECT_EQ(namesin(dir.path()), std::vector<std::string>{"list.txt"});
    EXPECT_EQ(testing::TempDir::read(path), "a, 1\r\n");
}

TEST(FileLock, MakesAMissingFileToHoldAndRemovesItWhenNothingTookItsPlace) {
    testing::TempDir dir;
    const std::string path = dir.file("list.txt");
    {
        // The inner scope ends the lock through the destructor, which has to remove the empty file
        // that was made just to have something to lock.
        FileLock lock;
        ASSERT_EQ(lock.lock(path, milliseconds(0)), Outcome::locked);
        EXPECT_TRUE(lock.madefile());
        EXPECT_TRUE(std::filesystem::exists(path));
        FileLock other;
        EXPECT_EQ(other.lock(path, milliseconds(0)), Outcome::busy);
    }
    EXPECT_TRUE(namesin(dir.path()).empty());
    {
        FileLock lock;
        ASSERT_EQ(lock.lock(path, milliseconds(0)), Outcome::locked);
        // The path now names another file than the one the lock made. The destructor must compare
        // before it removes, or the new contents would be lost.
        ASSERT_TRUE(replacefile(path, "a, 1\r\n"));
    }
    EXPECT_EQ(testing::TempDir::read(path), "a, 1\r\n");
    EXPECT_EQ(namesin(dir.path()), std::vector<std::string>{"list.txt"});
}

// A link to a list not made yet: the list is made where the link points, and the link stays.
TEST(FileLock, ThroughALinkToAMissingFileMakesTheFileItNames) {
    testing::TempDir dir;
    const std::string target = dir.file("shared.txt");
    const std::string link = dir.file("iplist.txt");
    std::filesystem::create_symlink(target, link);
    {
        FileLock lock;
        ASSERT_EQ(lock.lock(link, milliseconds(0)), Outcome::locked);
        // The file was made, yet madefile is false: the target is not removed when the scope ends,
        // unlike a missing file locked by its own path.
        EXPECT_FALSE(lock.madefile());
        EXPECT_TRUE(std::filesystem::is_regular_file(target));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
}

// A change puts a new file in the old one's place: one who waited on the old file gets the new
// one, locked, and never a file that the path no longer names.
TEST(FileLock, AWaiterLocksTheFileThatTookTheOldOnesPlace) {
    testing::TempDir dir;
    const std::string path = dir.write("list.txt", "a, 1\r\n");
    FileLock holder;
    ASSERT_EQ(holder.lock(path, milliseconds(0)), Outcome::locked);
    // Starts as failed, so that locked can only come from the thread. It is read after the join,
    // which also makes the access free of a race.
    Outcome waited = Outcome::failed;
    FileLock waiter;
    std::thread other([&] { waited = waiter.lock(path, milliseconds(60000)); });
    std::this_thread::sleep_for(milliseconds(100));  // most often the waiter holds the old file
    // The replacement comes before the unlock. A waiter that then gets the old file's lock has to
    // see that the path names another file, and try again on that one.
    ASSERT_TRUE(replacefile(path, "a, 1\r\nb, 2\r\n"));
    holder.unlock();
    other.join();
    ASSERT_EQ(waited, Outcome::locked);
    EXPECT_EQ(waiter.stamp(), stampof(path));
    // A third object finds the path busy, which shows that the waiter's lock is on the file there
    // now and not on the replaced one.
    FileLock third;
    EXPECT_EQ(third.lock(path, milliseconds(0)), Outcome::busy);
}

TEST(FileLock, FailsOnAFolderAndOnAPathInAMissingFolder) {
    testing::TempDir dir;
    FileLock lock;
    EXPECT_EQ(lock.lock(dir.path().string(), milliseconds(0)), Outcome::failed);
    EXPECT_EQ(lock.lock(dir.file("nowhere/list.txt"), milliseconds(0)), Outcome::failed);
    EXPECT_EQ(lock.lock("", milliseconds(0)), Outcome::failed);
    // None of the failed attempts may leave a file or make the missing folder.
    EXPECT_TRUE(namesin(dir.path()).empty());
}

}  // namespace
}  // namespace logutil
