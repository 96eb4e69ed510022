/*
 * Drives the real program as a separate process against logs in a temporary folder and checks what
 * it prints, how it ends and what it leaves on disk. In most tests a Server writes connection
 * lines to the log while a Watcher runs the program on the same path. Such a test waits until the
 * watch says it follows the log before writing, since a watch begins at the log's end and would
 * skip earlier lines. After each change to a log or list, the expected output or message is
 * awaited before the next step, so the order of events is fixed without sleeping for a guessed
 * time.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/tempdir.hpp"
#include "support/watcher.hpp"

// POSIX leaves this to the program to declare. It is handed to posix_spawn so that the child runs
// in the test's own environment.
extern char** environ;

namespace logutil {
namespace {

using testing::Server;
using testing::TempDir;
using testing::Watcher;
using testing::bound;
using Clock = std::chrono::steady_clock;

std::string connect(const std::string& alias, const std::string& address) {
    return "[21:03:09] Server: (" + alias + " connected from " + address + ")\r\n";
}

// Runs the program with the words, as a command of its own, and gives its exit status.
int runprogram(std::vector<std::string> words) {
    // The program's path goes first because it serves as both argv[0] and the file to run;
    // posix_spawn, unlike posix_spawnp, does not search PATH.
    words.insert(words.begin(), LOGUTIL_CLI);
    // These pointers lead into the strings of words, so words must not grow or change from here
    // until the spawn.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // The argument array has to end in a null pointer, which is how its length is known.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status and gives -1, as does one that could not be
    // started, so neither can pass for a success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> namesin(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no specified order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

class Watch : public ::testing::Test {
protected:
    // Declared first because the initialisers of list and log use it. GoogleTest builds a new
    // fixture for each test, so no test sees another's files.
    TempDir dir;
    // A list where ann is linked to bob through one host on two ports, and bob to cy through
    // another.
    std::string list = dir.write("iplist.txt",
                                 "ann, 192.0.2.17:27901\r\nbob, 192.0.2.17\r\nbob, 198.51.100.4\r\n"
                                 "cy, 198.51.100.4:27910\r\n");
    // Only a path: the log does not exist until a test creates it, which lets a test start the
    // watch first.
    std::string log = dir.file("server.log");
};

// A watch started on the log, once it follows it.
#define STARTED(watcher) ASSERT_TRUE((watcher).toldof("following the log"))

// The line for old and the start of the half line precede the watch, so neither is printed, even
// when the half line is completed later. The kite line comes in three pieces, the last cut falling
// between CR and LF, and must still give one pair.
TEST_F(Watch, PrintsEachLineWrittenInPiecesOnceWholeAndFromTheEnd) {
    Server server(log);
    server.write(connect("old", "1.1.1.1") + "[21:03:09] Server: (half");
    Watcher watcher({"--list", list, log});
    STARTED(watcher);
    server.write(" connected from 2.2.2.2)\r\n[21:03:10] Server: (kite conn");
    server.write("ected from 10.0.0.1)\r");
    server.write("\n" + connect("jay", "10.0.0.2"));
    EXPECT_EQ(watcher.line(), "kite, 10.0.0.1");
    EXPECT_EQ(watcher.line(), "jay, 10.0.0.2");
    EXPECT_EQ(watcher.stop(SIGTERM), 0);
    EXPECT_EQ(watcher.rest(), "") << "nothing twice, nothing half";
}

TEST_F(Watch, FollowsTheLogAcrossARenameRotationReadingTheOldOneToItsEnd) {
    std::optional<Server> server(std::in_place, log);
    Watcher watcher({"--list", list, log});
    STARTED(watcher);
    server->write(connect("a", "10.0.0.1"));
    EXPECT_EQ(watcher.line(), "a, 10.0.0.1");
    // The server still has the renamed file open, so b lands in server.log.1. The emplace then
    // closes it and creates a new log under the old name, and b must come out before c.
    std::filesystem::rename(log, dir.file("server.log.1"));
    server->write(connect("b", "10.0.0.2"));
    server.emplace(log);
    server->write(connect("c", "10.0.0.3"));
    EXPECT_EQ(watcher.line(), "b, 10.0.0.2");
    EXPECT_EQ(watcher.line(), "c, 10.0.0.3");
}

TEST_F(Watch, ReadsACopyTruncatedLogAgainFromItsStart) {
    for (const bool append : {false, true}) {
        // Each round needs a log of its own; in the first there is nothing to remove, which is no
        // error.
        std::filesystem::remove(log);
        Server server(log, append);
        Watcher watcher({"--list", list, log});
        STARTED(watcher);
        server.write(connect("first", "10.0.0.1") + connect("second", "10.0.0.2"));
        EXPECT_EQ(watcher.line(), "first, 10.0.0.1");
        EXPECT_EQ(watcher.line(), "second, 10.0.0.2");
        std::filesystem::copy_file(log, dir.file("server.log.1"),
                                   std::filesystem::copy_options::overwrite_existing);
        // Copying and then emptying the same file is rotation without a rename: the path still
        // leads to the same file, now shorter than what has been read.
        std::filesystem::resize_file(log, 0);
        // Without O_APPEND the server writes on at its offset, after a hole of NUL bytes.
        server.write(connect("x", "1.2.3.4"));
        EXPECT_EQ(watcher.line(), "x, 1.2.3.4") << (append ? "appending" : "at its offset");
        server.write(connect("y", "1.2.3.5"));
        EXPECT_EQ(watcher.line(), "y, 1.2.3.5");
        EXPECT_EQ(watcher.stop(SIGTERM), 0);
        EXPECT_EQ(watcher.rest(), "");
    }
}

TEST_F(Watch, WaitsForADeletedLogAndReadsTheNewOneFromItsStart) {
    Watcher watcher({"--list", list, log});
    // The watch starts with no log at all. A log that appears later is read from its start, so a
    // is printed although it was written together with the file.
    ASSERT_TRUE(watcher.toldof("cannot read the log; waiting for it"));
    dir.write("server.log", connect("a", "10.0.0.1"));
    EXPECT_EQ(watcher.line(), "a, 10.0.0.1");
    std::filesystem::remove(log);
    // Awaited so that the watch has noticed the absence before a new file takes the name.
    ASSERT_TRUE(watcher.toldof("the log is gone"));
    dir.write("server.log", connect("b", "10.0.0.2"));
    EXPECT_EQ(watcher.line(), "b, 10.0.0.2");
}

TEST_F(Watch, AlertsOnAWatchedAliasLinkedAliasesAtOneAndTwoHopsAndAWatchedHost) {
    Server server(log);
    Watcher watcher({"--list", list, "--alias", "nobody", "--alias", "ann", "--hops", "2", "--ip",
                     "203.0.113.9", "--format", "tsv", log});
    STARTED(watcher);
    server.write(connect("ann", "10.0.0.1") + connect("bob", "10.0.0.2") +
                 connect("cy", "10.0.0.3") + connect("dan", "10.0.0.4") +
                 connect("eve", "203.0.113.9:27910") + connect("fay", "192.0.2.17:5"));
    EXPECT_EQ(watcher.line(), "ann\t10.0.0.1\tann\t0");
    EXPECT_EQ(watcher.line(), "bob\t10.0.0.2\tann\t1");
    EXPECT_EQ(watcher.line(), "cy\t10.0.0.3\tann\t2");
    EXPECT_EQ(watcher.line(), "dan\t10.0.0.4\t\t");
    EXPECT_EQ(watcher.line(), "eve\t203.0.113.9:27910\t203.0.113.9\t0");
    EXPECT_EQ(watcher.line(), "fay\t192.0.2.17:5\tann\t1");
    // A pair seen since the start links as the list's do: dan on ann's address of tonight.
    server.write(connect("dan", "10.0.0.1:27910"));
    EXPECT_EQ(watcher.line(), "dan\t10.0.0.1:27910\tann\t1");
}

TEST_F(Watch, TheListFormatNamesWhomAnAlertIsOfAndQuietPrintsAlertsAlone) {
    Server server(log);
    Watcher watcher(
        {"--list", list, "-a", "ann", "-i", "203.0.113.9", "--quiet", "--from-start", log});
    // No wait is needed before writing, as --from-start also reads lines already in the log. The
    // line of dan comes first and raises no alert, so the first line printed must be ann's.
    server.write(connect("dan", "10.0.0.4") + connect("ann", "10.0.0.1") +
                 connect("bob", "10.0.0.2") + connect("eve", "203.0.113.9:27910"));
    EXPECT_EQ(watcher.line(), "ann, 10.0.0.1  ALERT: watched ann");
    EXPECT_EQ(watcher.line(), "bob, 10.0.0.2  ALERT: linked to watched ann in 1 hop");
    EXPECT_EQ(watcher.line(),
              "eve, 203.0.113.9:27910  ALERT: on the host of watched address 203.0.113.9");
}

TEST_F(Watch, JsonGivesAnObjectALine) {
    Server server(log);
    Watcher watcher({"--list", list, "-a", "ann", "-f", "json", log});
    STARTED(watcher);
    server.write(connect("bob", "10.0.0.2") + connect("q\"uote", "10.0.0.9"));
    const std::string alert = watcher.line();
    // The comparison starts at the alias, leaving out whatever the object holds before it.
    EXPECT_EQ(alert.substr(alert.find(", \"alias\"")),
              ", \"alias\": \"bob\", \"address\": \"10.0.0.2\", \"watched\": \"ann\", \"hops\": 1, "
              "\"by\": \"alias\"}");
    const std::string plain = watcher.line();
    EXPECT_EQ(plain.substr(plain.find(", \"alias\"")),
              ", \"alias\": \"q\\\"uote\", \"address\": \"10.0.0.9\", \"watched\": null, "
              "\"hops\": null, \"by\": null}");
}

// With --hops 0 only the listed aliases themselves raise alerts, so zed's change from plain to
// alert can come only from the new list.
TEST_F(Watch, ReadsTheWatchListAgainWhenItChanges) {
    const std::string watchlist = dir.write("watched.txt", "ann\r\n");
    Server server(log);
    Watcher watcher({"--list", list, "--watchlist", watchlist, "--hops", "0", log});
    ASSERT_TRUE(watcher.toldof("the watch list is read: 1 alias"));
    STARTED(watcher);
    server.write(connect("zed", "10.0.0.1"));
    EXPECT_EQ(watcher.line(), "zed, 10.0.0.1");
    // An editor saves a new file in the old one's place.
    dir.write("watched.new", "ann\nzed\n\n");
    // A rename puts the whole file in place at once, so the watch cannot read it half written. Its
    // trailing blank line is not counted: 2 aliases.
    std::filesystem::rename(dir.file("watched.new"), watchlist);
    ASSERT_TRUE(watcher.toldof("the watch list is read: 2 aliases"));
    server.write(connect("zed", "10.0.0.1"));
    EXPECT_EQ(watcher.line(), "zed, 10.0.0.1  ALERT: watched zed");
}

TEST_F(Watch, TheListReplacedByAMergeWhileWatchingLinksWhatItAdded) {
    Server server(log);
    Watcher watcher({"--list", list, "--alias", "eve", log});
    STARTED(watcher);
    server.write(connect("gus", "10.9.9.9"));
    EXPECT_EQ(watcher.line(), "gus, 10.9.9.9");
    // The nightly merge of another server's log puts eve and gus on one host.
    const std::string other =
        dir.write("other.log", connect("eve", "172.16.0.5") + connect("gus", "172.16.0.5:2"));
    ASSERT_EQ(runprogram({"merge", "--quiet", "--list", list, other}), 0);
    // The list's 4 pairs and the 2 merged ones make 6. Waiting for this count ensures that the
    // next line of gus is judged by the new links.
    ASSERT_TRUE(watcher.toldof("the IP list is read: 6 pairs"));
    server.write(connect("gus", "10.9.9.9"));
    EXPECT_EQ(watcher.line(), "gus, 10.9.9.9  ALERT: linked to watched eve in 1 hop");
}

TEST_F(Watch, MergesWhatItSawIntoTheListWhenStopped) {
    Server server(log);
    Watcher watcher({"--list", list, "--merge", log});
    STARTED(watcher);
    server.write(connect("zed", "10.0.0.1") + connect("ann", "192.0.2.17:27901") +
                 connect("Wren, 10.9.9.9", "10.0.0.2"));
    EXPECT_EQ(watcher.line(), "zed, 10.0.0.1");
    EXPECT_EQ(watcher.line(), "ann, 192.0.2.17:27901");
    EXPECT_EQ(watcher.line(), "Wren, 10.9.9.9, 10.0.0.2");
    // The list is written on stopping, so it may be read only after the program has ended.
    EXPECT_EQ(watcher.stop(SIGTERM), 0);
    // The 4 old pairs and 2 new ones make 6 lines, as ann's pair was there already. An alias may
    // itself hold a comma, and capitals sort before small letters.
    EXPECT_EQ(TempDir::read(list),
              "Wren, 10.9.9.9, 10.0.0.2\r\nann, 192.0.2.17:27901\r\nbob, 192.0.2.17\r\n"
              "bob, 198.51.100.4\r\ncy, 198.51.100.4:27910\r\nzed, 10.0.0.1\r\n");
    EXPECT_EQ(namesin(dir.path()), (std::vector<std::string>{"iplist.txt", "server.log"}))
        << "nothing left beside the list";
}

TEST_F(Watch, NeverMergesIntoAListOfLinesThatAreNoPairAndSaysSo) {
    const std::string odd = dir.write("odd.txt", "ann, 192.0.2.17\r\njust a note\r\n");
    Server server(log);
    Watcher watcher({"--list", odd, "--merge", log});
    STARTED(watcher);
    server.write(connect("zed", "10.0.0.1"));
    EXPECT_EQ(watcher.line(), "zed, 10.0.0.1");
    // The exit status tells the caller that the merge did not happen, and the list must stay byte
    // for byte as it was.
    EXPECT_EQ(watcher.stop(SIGTERM), 3) << "the pairs seen are not in the list";
    EXPECT_EQ(TempDir::read(odd), "ann, 192.0.2.17\r\njust a note\r\n");
}

// A program run for each alert, which writes the words it was given one a line.
std::string recorder(const TempDir& dir) {
    // The words go to a .part file that is then renamed to .out, so once .out exists it is
    // complete.
    const std::string path = dir.write(
        "record", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\"\nmv \"$0.part\" \"$0.out\"\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Waits, within the bound, for a file to be there.
bool appears(const std::string& path) {
    // The steady clock keeps the limit unaffected by changes of the system time. The poll on no
    // descriptors is merely a 10 ms pause between looks.
    const auto until = Clock::now() + bound;
    while (!std::filesystem::exists(path)) {
        if (Clock::now() > until) {
            return false;
        }
        ::poll(nullptr, 0, 10);
    }
    return true;
}

TEST_F(Watch, ExecGivesANameAsOneWordThatNeverBecomesACommand) {
    const std::string program = recorder(dir);
    const std::string name = "x;touch pwned;$(touch pwned2)`touch pwned3`'\"";
    Server server(log);
    Watcher watcher({"--list", list, "--alias", name, "--exec", program, log});
    STARTED(watcher);
    server.write(connect(name, "10.0.0.1:27910"));
    EXPECT_NE(watcher.line().find("ALERT"), std::string::npos);
    ASSERT_TRUE(appears(program + ".out"));
    // Four words, one a line: the alias, its address, the watched alias and the hops. The name
    // holds no line break, so a name split into several words would show as extra lines.
    EXPECT_EQ(TempDir::read(program + ".out"), name + "\n10.0.0.1:27910\n" + name + "\n0\n");
    for (const char* planted : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(std::filesystem::exists(dir.path() / planted)) << planted;
        // The names to touch are relative, so a command that ran could have left its file in the
        // working directory instead.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / planted)) << planted;
    }
}

TEST_F(Watch, AProgramThatFailsIsReportedAndTheWatchGoesOn) {
    const std::string failing = dir.write("failing", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    // One program runs and exits with 3, the other cannot be started at all. In both cases bob's
    // later alert shows that the watch is still running.
    for (const auto& [program, told] :
         {std::pair{failing, "failed for ann (exit status 3)"},
          std::pair{dir.file("missing"),
                    "cannot run the program for ann (No such file or directory)"}}) {
        std::filesystem::remove(log);
        Server server(log);
        Watcher watcher({"--list", list, "--alias", "ann", "--exec", program, log});
        STARTED(watcher);
        server.write(connect("ann", "10.0.0.1"));
        EXPECT_NE(watcher.line().find("ALERT"), std::string::npos);
        EXPECT_TRUE(watcher.toldof(told)) << program;
        server.write(connect("bob", "10.0.0.2"));
        EXPECT_EQ(watcher.line(), "bob, 10.0.0.2  ALERT: linked to watched ann in 1 hop");
    }
}

}  // namespace
}  // namespace logutil
