#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/stat.h>
#endif

#include "files/listupdate.hpp"
#include "runtime/filelock.hpp"
#include "support/cases.hpp"
#include "support/tempdir.hpp"

namespace logutil {
namespace {

using testing::TempDir;

// The whole of a list read through what a change is handed.
std::string readall(const ReadAt* file) {
    std::string bytes;
    if (file == nullptr) {
        return bytes;
    }
    RangeSource source(*file, 0, RangeSource::toend);
    char buffer[4096];
    for (std::ptrdiff_t got; (got = source.read(buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// A change that adds a line to the list it reads, as a merge adds its pairs; before is run after
// each read, as another program that takes no lock would change the list then.
ListChange adding(const std::string& line, std::function<void(int)> before, int tries = 5) {
    ListChange change;
    change.tries = tries;
    change.make = [line, before, read = 0](const ReadAt* file) mutable {
        ListContents made{ListContents::Kind::write, readall(file) + line};
        if (before) {
            before(read++);
        }
        return made;
    };
    return change;
}

struct InterferenceCase : testing::NamedCase {
    // What another program does to the list at path between the read and the rename.
    void (*change)(const std::string& path);
    std::string left;  // the list after it, with the change's own line
};

class ListUpdateInterfered : public ::testing::TestWithParam<InterferenceCase> {};

// A program that takes no lock changes the list while it is read and written: its change is
// kept, and the update starts again from what it left.
TEST_P(ListUpdateInterfered, KeepsWhatTheOtherProgramDidAndAddsItsOwn) {
    TempDir dir;
    const std::string list = dir.write("iplist.txt", "a, 1\r\n");
    const ListResult result = updatelist(list, adding("new, 7\r\n", [&](int read) {
                                             if (read == 0) {
                                                 GetParam().change(list);
                                             }
                                         }));
    EXPECT_EQ(result.outcome, ListOutcome::written) << result.problem;
    EXPECT_EQ(TempDir::read(list), GetParam().left);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names.front(), "iplist.txt") << "nothing beside the list";
    EXPECT_LE(names.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    ListUpdate, ListUpdateInterfered,
    ::testing::Values(InterferenceCase{"Appended",
                                       [](const std::string& path) {
                                           std::ofstream(path, std::ios::binary | std::ios::app)
                                               << "HandEdit, 9.9.9.9\r\n";
                                       },
                                       "a, 1\r\nHandEdit, 9.9.9.9\r\nnew, 7\r\n"},
                      InterferenceCase{"RenamedOver",
                                       [](const std::string& path) {
                                           std::ofstream(path + ".saved", std::ios::binary)
                                               << "b, 2\r\n";
                                           std::filesystem::rename(path + ".saved", path);
                                       },
                                       "b, 2\r\nnew, 7\r\n"},
                      InterferenceCase{
                          "Removed", [](const std::string& path) { std::filesystem::remove(path); },
                          "new, 7\r\n"},
                      InterferenceCase{"LinkPutInItsPlace",
                                       [](const std::string& path) {
                                           std::ofstream(path + ".real", std::ios::binary)
                                               << "c, 3\r\n";
                                           std::filesystem::remove(path);
                                           std::filesystem::create_symlink(path + ".real", path);
                                       },
                                       "c, 3\r\nnew, 7\r\n"}),
    testing::casename);

// A program that changes the list on every try wins: after a few tries the update gives up,
// the list as that program left it.
TEST(ListUpdate, GivesUpWhenTheListKeepsChanging) {
    TempDir dir;
    const std::string list = dir.write("iplist.txt", "a, 1\r\n");
    int reads = 0;
    const ListResult result = updatelist(list, adding("new, 7\r\n", [&](int) {
                                             ++reads;
                                             std::ofstream(list, std::ios::binary | std::ios::app)
                                                 << "edit\r\n";
                                         }));
    EXPECT_EQ(result.outcome, ListOutcome::interfered);
    EXPECT_EQ(reads, 5);
    EXPECT_EQ(TempDir::read(list), "a, 1\r\nedit\r\nedit\r\nedit\r\nedit\r\nedit\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // Tried once, the change is refused as one to a list changed since it was known.
    EXPECT_EQ(updatelist(list, adding(
                                   "x\r\n",
                                   [&](int) {
                                       std::ofstream(list, std::ios::binary | std::ios::app)
                                           << "edit\r\n";
                                   },
                                   1))
                  .outcome,
              ListOutcome::changed);
}

#if defined(__unix__)
// What was written, and when, and which file it is: a list left alone keeps all three.
struct stat statusof(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status;
}

TEST(ListUpdate, ThatChangesNothingLeavesTheFileAlone) {
    TempDir dir;
    const std::string list = dir.write("iplist.txt", "a, 1\r\n");
    std::filesystem::create_hard_link(list, dir.file("backup.txt"));
    const struct stat before = statusof(list);
    for (const ListContents& made : {ListContents{ListContents::Kind::nochange, {}},
                                     ListContents{ListContents::Kind::write, "a, 1\r\n"}}) {
        ListChange change;
        change.make = [&](const ReadAt*) { return made; };
        const ListResult result = updatelist(list, change);
        EXPECT_EQ(result.outcome, ListOutcome::unchanged);
        const struct stat after = statusof(list);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(result.stamp, stampof(list));
    }
}
#endif

// The list is never one of the kept files, a held list is waited for as long as asked, and a
// change that gives up leaves the list as it was.
TEST(ListUpdate, RefusesALogAHeldListAndAChangeThatGivesUp) {
    TempDir dir;
    const std::string list = dir.write("iplist.txt", "a, 1\r\n");
    const std::string log = dir.write("server.log", "log\r\n");
    KeptFiles kept;
    kept.add(log);
    ListChange change = adding("x\r\n", nullptr);
    change.kept = &kept;
    ListResult result = updatelist(log, change);
    EXPECT_EQ(result.outcome, ListOutcome::islog);
    EXPECT_EQ(result.problem, log);

    FileLock holder;
    ASSERT_EQ(holder.lock(list, std::chrono::milliseconds(0)), FileLock::Outcome::locked);
    change.wait = std::chrono::milliseconds(50);
    EXPECT_EQ(updatelist(list, change).outcome, ListOutcome::busy);
    holder.unlock();

    change.make = [](const ReadAt*) { return ListContents{ListContents::Kind::decline, {}}; };
    EXPECT_EQ(updatelist(list, change).outcome, ListOutcome::declined);
    EXPECT_EQ(updatelist(dir.file("missing.txt"), change).outcome, ListOutcome::declined);
    EXPECT_EQ(TempDir::read(log), "log\r\n");
    EXPECT_EQ(TempDir::read(list), "a, 1\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.txt")));
}

}  // namespace
}  // namespace logutil
