#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/stat.h>
#include <unistd.h>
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
    ::testing::Values(InterferenceCase{{"Appended"},
                                       [](const std::string& path) {
                                           std::ofstream(path, std::ios::binary | std::ios::app)
                                               << "HandEdit, 9.9.9.9\r\n";
                                       },
                                       "a, 1\r\nHandEdit, 9.9.9.9\r\nnew, 7\r\n"},
                      InterferenceCase{{"RenamedOver"},
                                       [](const std::string& path) {
                                           std::ofstream(path + ".saved", std::ios::binary)
                                               << "b, 2\r\n";
                                           std::filesystem::rename(path + ".saved", path);
                                       },
                                       "b, 2\r\nnew, 7\r\n"},
                      InterferenceCase{
                          {"Removed"},
                          [](const std::string& path) { std::filesystem::remove(path); },
                          "new, 7\r\n"},
                      InterferenceCase{{"LinkPutInItsPlace"},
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

#if defined(__unix__)
// Another user than root, who owns what a player who took over the game server's account
// controls.
constexpr uid_t otheruser = 65534;

struct RootCase : testing::NamedCase {
    // Plants, in the folder of a test, what another user controls on the way to the list; gives
    // the list's path.
    std::string (*plant)(const std::filesystem::path& folder);
};

class RootRefuses : public ::testing::TestWithParam<RootCase> {};

// Root's merge into a path that another user could point anywhere writes nothing, and root's own
// file that the path was pointed at stays as it was.
TEST_P(RootRefuses, APathAnotherUserCouldChange) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root's rights are refused so";
    }
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "root");
    const std::string secret = dir.write("root/secret", "root:x:0:0\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string list = GetParam().plant(dir.path());
    const ListResult result = updatelist(list, adding("* * * * * root evil.sh #, 1\r\n", nullptr));
    EXPECT_EQ(result.outcome, ListOutcome::unsafe) << result.problem;
    EXPECT_NE(result.problem.find("run the merge as the list's owner"), std::string::npos)
        << result.problem;
    EXPECT_EQ(TempDir::read(secret), "root:x:0:0\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "root" / "made"));
}

std::filesystem::path otherusers(const std::filesystem::path& folder) {
    const auto own = folder / "game";
    std::filesystem::create_directory(own);
    EXPECT_EQ(::chown(own.c_str(), otheruser, otheruser), 0);
    return own;
}

std::string linkof(const std::filesystem::path& at, const std::filesystem::path& target,
                   uid_t owner) {
    std::filesystem::create_symlink(target, at);
    EXPECT_EQ(::lchown(at.c_str(), owner, owner), 0);
    return at.string();
}

INSTANTIATE_TEST_SUITE_P(
    ListUpdate, RootRefuses,
    ::testing::Values(
        RootCase{{"ListInAnotherUsersFolder"},
                 [](const std::filesystem::path& f) {
                     const auto list = otherusers(f) / "iplist.txt";
                     std::ofstream(list) << "a, 1\r\n";
                     return list.string();
                 }},
        RootCase{{"LinkInAnotherUsersFolder"},
                 [](const std::filesystem::path& f) {
                     return linkof(otherusers(f) / "iplist.txt", f / "root" / "secret", otheruser);
                 }},
        RootCase{{"LinkToAMissingFileInAnotherUsersFolder"},
                 [](const std::filesystem::path& f) {
                     return linkof(otherusers(f) / "iplist.txt", f / "root" / "made", otheruser);
                 }},
        RootCase{{"AnotherUsersLinkInRootsFolder"},
                 [](const std::filesystem::path& f) {
                     return linkof(f / "iplist.txt", f / "root" / "secret", otheruser);
                 }},
        RootCase{{"AnotherUsersLinkToAFolderOnTheWay"},
                 [](const std::filesystem::path& f) {
                     linkof(f / "logs", f / "root", otheruser);
                     return (f / "logs" / "secret").string();
                 }},
        RootCase{{"RootsLinkIntoAnotherUsersFolder"},
                 [](const std::filesystem::path& f) {
                     const auto own = otherusers(f);
                     linkof(own / "iplist.txt", f / "root" / "secret", otheruser);
                     return linkof(f / "iplist.txt", own / "iplist.txt", 0);
                 }},
        RootCase{{"FolderAnotherGroupMayWrite"},
                 [](const std::filesystem::path& f) {
                     EXPECT_EQ(::chown((f / "root").c_str(), 0, otheruser), 0);
                     EXPECT_EQ(::chmod((f / "root").c_str(), 0775), 0);
                     return (f / "root" / "made").string();
                 }},
        RootCase{{"AnotherUsersListInAStickyFolder"},
                 [](const std::filesystem::path& f) {
                     const auto sticky = f / "tmp";
                     std::filesystem::create_directory(sticky);
                     EXPECT_EQ(::chmod(sticky.c_str(), 01777), 0);
                     return linkof(sticky / "iplist.txt", f / "root" / "secret", otheruser);
                 }}),
    testing::casename);

// Root's own links and folders are followed as ever, and a list of the game server's account
// that root may write (its folder root's) keeps its owner.
TEST(ListUpdate, RootWritesThroughItsOwnLinksAndKeepsTheOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root's rights are checked so";
    }
    TempDir dir;
    const std::string list = dir.write("iplist.txt", "a, 1\r\n");
    ASSERT_EQ(::chown(list.c_str(), otheruser, otheruser), 0);
    const std::string link = linkof(dir.path() / "link.txt", list, 0);
    const ListResult result = updatelist(link, adding("b, 2\r\n", nullptr));
    EXPECT_EQ(result.outcome, ListOutcome::written) << result.problem;
    EXPECT_EQ(TempDir::read(list), "a, 1\r\nb, 2\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat written {};
    ASSERT_EQ(::stat(list.c_str(), &written), 0);
    EXPECT_EQ(written.st_uid, otheruser);
}

// Between root's check of the path and its write, the list is made a link of another user's, or
// its folder is moved away and such a link put in the folder's place: the write never goes where
// the link points.
TEST(ListUpdate, RootNeverFollowsALinkPutInThePathAfterItWasChecked) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root's rights are checked so";
    }
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "root");
    std::filesystem::create_directory(dir.path() / "lists");
    const std::string secret = dir.write("root/iplist.txt", "root:x:0:0\n");
    const std::string list = dir.write("lists/iplist.txt", "a, 1\r\n");
    ListResult result = updatelist(list, adding("b, 2\r\n", [&](int read) {
                                       if (read == 0) {
                                           std::filesystem::remove(list);
                                           linkof(list, secret, otheruser);
                                       }
                                   }));
    EXPECT_EQ(result.outcome, ListOutcome::unsafe) << result.problem;
    EXPECT_EQ(TempDir::read(secret), "root:x:0:0\n");

    std::filesystem::remove(list);
    dir.write("lists/iplist.txt", "a, 1\r\n");
    result = updatelist(list, adding("b, 2\r\n", [&](int read) {
                            if (read == 0) {
                                std::filesystem::rename(dir.path() / "lists", dir.path() / "moved");
                                linkof(dir.path() / "lists", dir.path() / "root", otheruser);
                            }
                        }));
    EXPECT_EQ(result.outcome, ListOutcome::written) << result.problem;
    EXPECT_EQ(TempDir::read(secret), "root:x:0:0\n");
    EXPECT_EQ(TempDir::read(dir.file("moved/iplist.txt")), "a, 1\r\nb, 2\r\n");
}

// A write killed between the new list's link and its rename leaves it beside the list, under a
// name of its own; the next change of the list removes it, and nothing else beside the list.
TEST(ListUpdate, RemovesWhatAWriteCutShortLeftBesideTheList) {
    TempDir dir;
    const std::string list = dir.write("iplist.txt", "a, 1\r\n");
    const std::string leftover = dir.write("iplist.txt.saving-Ab3dE9", "a, 1\r\nhalf");
    const std::vector<std::string> kept = {"iplist.txt.backup", "iplist.txt.saving-Ab3dE",
                                           "other.txt.saving-Ab3dE9", "iplist.txt.saving-Ab3dE9x"};
    for (const std::string& name : kept) {
        dir.write(name, "mine\r\n");
    }
    EXPECT_EQ(updatelist(list, adding("b, 2\r\n", nullptr)).outcome, ListOutcome::written);
    EXPECT_FALSE(std::filesystem::exists(leftover));
    for (const std::string& name : kept) {
        EXPECT_EQ(TempDir::read(dir.file(name)), "mine\r\n") << name;
    }
}
#endif

}  // namespace
}  // namespace logutil
