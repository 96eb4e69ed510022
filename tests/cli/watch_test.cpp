/*
 * Runs the program's watch command as a child process and checks what it prints, how it exits and
 * which files it leaves. A Server writes log lines to a temporary file, and a Watcher starts the
 * program and reads its two output streams through pipes. Messages on standard error tell the test
 * how far the watch has come. A watch begins at the end of an existing log, so a test waits for
 * the right message before it writes, unless it asks for --from-start.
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

extern char** environ;

namespace logutil {
namespace {

using testing::TempDir;
using Clock = std::chrono::steady_clock;

// Every wait on the program is bounded by this, so a fault fails the test instead of hanging it.
constexpr auto bound = std::chrono::seconds(10);

// The program running a watch beside the test, its output read as it comes.
class Watcher {
public:
    // Returns without waiting for the program to be ready, so a test has to see a message on
    // standard error before it relies on the watch.
    explicit Watcher(const std::vector<std::string>& words) {
        int out[2];
        int err[2];
        // Close-on-exec keeps these descriptors out of other programs, where an inherited write
        // end would hold the pipe open. The child still gets its streams, as dup2 clears the flag
        // on the copies made at 1 and 2.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        // argv points into these strings, so the vector must be complete before the first pointer
        // is taken; growing it could move them.
        std::vector<std::string> all = {LOGUTIL_CLI, "watch"};
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& word : all) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // posix_spawn gives back an error number, not -1, and takes argv[0] as a path without
        // searching PATH.
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "the program did not start";
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Watcher() {
        // kill with -1 would signal every process the test may signal, so a child that did not
        // start, or that stop() has reaped, is passed over.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // The next line of standard output without its time (the first word), or of standard error;
    // empty, with a failure, when none comes within the bound.
    std::string line() { return withouttime(nextline(out_, outtext_)); }
    std::string errorline() { return nextline(err_, errtext_); }

    // Reads standard error on to a line that holds what.
    bool toldof(const std::string& what) {
        // Lines passed over are gone, so messages have to be asked for in the order the program
        // prints them.
        for (;;) {
            const std::string got = errorline();
            if (got.empty()) {
                return false;
            }
            if (got.find(what) != std::string::npos) {
                return true;
            }
        }
    }

    // Stops the watch with the signal, and gives its exit status; the rest of its output is
    // left to line().
    int stop(int signal) {
        ::kill(pid_, signal);
        const auto until = Clock::now() + bound;
        int status = 0;
        while (Clock::now() < until) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The process is reaped and its number may go to another, so the destructor must
                // not signal it.
                pid_ = -1;
                // A death by signal is given as a shell gives it: SIGTERM, 15, becomes 143, apart
                // from the 0 of an orderly end.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // Emptying standard error keeps the program from blocking on a full pipe while it
            // ends, and the text is kept for the message of a later failure.
            readsome(err_, errtext_, 20);
        }
        ADD_FAILURE() << "the watch did not stop";
        return -1;
    }

    // What is left of standard output once the program has ended.
    std::string rest() {
        // Stops at the end of the pipe or after a second of silence. What line() had read but not
        // given out is part of the result.
        while (readsome(out_, outtext_, 1000)) {
        }
        return std::exchange(outtext_, {});
    }

private:
    static std::string withouttime(const std::string& line) {
        const std::size_t blank = line.find_first_of(" \t");
        return blank == std::string::npos ? line : line.substr(blank + 1);
    }

    // Reads what the pipe has within the milliseconds; false at its end or when nothing came.
    static bool readsome(int fd, std::string& text, int milliseconds) {
        pollfd wait{fd, POLLIN, 0};
        // poll also wakes when the write end is closed; the read below then gives 0, which tells
        // the end of the pipe.
        if (::poll(&wait, 1, milliseconds) != 1) {
            return false;
        }
        char bytes[4096];
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got <= 0) {
            return false;
        }
        text.append(bytes, static_cast<std::size_t>(got));
        return true;
    }

    std::string nextline(int fd, std::string& text) {
        // One deadline serves the whole line, so a program that trickles bytes without a newline
        // gets no fresh bound with each read.
        const auto until = Clock::now() + bound;
        for (;;) {
            // A read may bring several lines; what follows the first newline stays in text for the
            // next call.
            if (const std::size_t end = text.find('\n'); end != std::string::npos) {
                std::string line = text.substr(0, end);
                text.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0 || !readsome(fd, text, static_cast<int>(left.count()))) {
                ADD_FAILURE() << "no line came; so far: '" << text << "', errors: '" << errtext_
                              << "'";
                return {};
            }
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outtext_;
    std::string errtext_;
};

std::string connect(const std::string& alias, const std::string& address) {
    return "[21:03:09] Server: (" + alias + " connected from " + address + ")\r\n";
}

// A server writing its log: at the offset it holds, as a server that opened its log once does.
class Server {
public:
    // Without O_TRUNC an existing file keeps its bytes, and a server that does not append writes
    // over them from offset 0. With O_APPEND each write goes to what is the file's end at that
    // moment.
    explicit Server(const std::string& path, bool append = false)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : 0),
                     0644)) {
        EXPECT_GE(fd_, 0);
    }
    ~Server() { ::close(fd_); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    void write(const std::string& bytes) {
        EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int fd_;
};

// Runs the program with the words, as a command of its own, and gives its exit status.
int runprogram(std::vector<std::string> words) {
    words.insert(words.begin(), LOGUTIL_CLI);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> namesin(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// gtest makes a new fixture for each test. dir is declared first because the initialisers of list
// and log use it.
class Watch : public ::testing::Test {
protected:
    TempDir dir;
    // A list where ann is linked to bob through one host on two ports, and bob to cy through
    // another.
    std::string list = dir.write("iplist.txt",
                                 "ann, 192.0.2.17:27901\r\nbob, 192.0.2.17\r\nbob, 198.51.100.4\r\n"
                                 "cy, 198.51.100.4:27910\r\n");
    std::string log = dir.file("server.log");
};

// A watch started on the log, once it follows it.
#define STARTED(watcher) ASSERT_TRUE((watcher).toldof("following the log"))

TEST_F(Watch, PrintsEachLineWrittenInPiecesOnceWholeAndFromTheEnd) {
    Server server(log);
    // The watch begins behind this text, so neither old nor the half line may be printed, even
    // when the other half comes.
    server.write(connect("old", "1.1.1.1") + "[21:03:09] Server: (half");
    Watcher watcher({"--list", list, log});
    STARTED(watcher);
    server.write(" connected from 2.2.2.2)\r\n[21:03:10] Server: (kite conn");
    // kite's line comes in three writes, split inside a word and between CR and LF, and counts
    // once the LF is there.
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
    std::filesystem::rename(log, dir.file("server.log.1"));
    // The open descriptor follows the renamed file, so b goes to server.log.1. emplace then closes
    // it and creates a new server.log for c; b must still be printed first.
    server->write(connect("b", "10.0.0.2"));
    server.emplace(log);
    server->write(connect("c", "10.0.0.3"));
    EXPECT_EQ(watcher.line(), "b, 10.0.0.2");
    EXPECT_EQ(watcher.line(), "c, 10.0.0.3");
}

TEST_F(Watch, ReadsACopyTruncatedLogAgainFromItsStart) {
    for (const bool append : {false, true}) {
        // The server does not truncate, so the second pass would otherwise find the first one's
        // bytes.
        std::filesystem::remove(log);
        Server server(log, append);
        Watcher watcher({"--list", list, log});
        STARTED(watcher);
        server.write(connect("first", "10.0.0.1") + connect("second", "10.0.0.2"));
        EXPECT_EQ(watcher.line(), "first, 10.0.0.1");
        EXPECT_EQ(watcher.line(), "second, 10.0.0.2");
        std::filesystem::copy_file(log, dir.file("server.log.1"),
                                   std::filesystem::copy_options::overwrite_existing);
        // The two lines read so far are 52 and 53 bytes, 105 together, and x's line is 47. An
        // appending server leaves a file of 47 bytes, but one that keeps its offset leaves 152, so
        // a watch that looks only afterwards cannot tell by a smaller size.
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
    ASSERT_TRUE(watcher.toldof("cannot read the log; waiting for it"));
    // The log was missing when the watch began, so all it holds on appearing is new and is read
    // from the first byte.
    dir.write("server.log", connect("a", "10.0.0.1"));
    EXPECT_EQ(watcher.line(), "a, 10.0.0.1");
    std::filesystem::remove(log);
    // Waiting here makes sure the watch has met a moment without a log, which a quick delete and
    // write could hide.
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
    // Ports do not count: eve's is not in the watched address, and fay's 5 differs from the 27901
    // that ann has in the list.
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
    // With --from-start it does not matter whether this is written before or after the watch opens
    // the log, so there is no wait. dan raises no alert and is left out by --quiet.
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
    // line() has cut the object at its first blank, so the comparison begins at the alias field.
    // Without that field substr would throw, which gtest reports as a failure.
    EXPECT_EQ(alert.substr(alert.find(", \"alias\"")),
              ", \"alias\": \"bob\", \"address\": \"10.0.0.2\", \"watched\": \"ann\", \"hops\": 1, "
              "\"by\": \"alias\"}");
    const std::string plain = watcher.line();
    EXPECT_EQ(plain.substr(plain.find(", \"alias\"")),
              ", \"alias\": \"q\\\"uote\", \"address\": \"10.0.0.9\", \"watched\": null, "
              "\"hops\": null, \"by\": null}");
}

TEST_F(Watch, ReadsTheWatchListAgainWhenItChanges) {
    const std::string watchlist = dir.write("watched.txt", "ann\r\n");
    Server server(log);
    Watcher watcher({"--list", list, "--watchlist", watchlist, "--hops", "0", log});
    // Asked for before the log's message, because toldof() drops the lines it passes over.
    ASSERT_TRUE(watcher.toldof("the watch list is read: 1 alias"));
    STARTED(watcher);
    server.write(connect("zed", "10.0.0.1"));
    EXPECT_EQ(watcher.line(), "zed, 10.0.0.1");
    // An editor saves a new file in the old one's place.
    dir.write("watched.new", "ann\nzed\n\n");
    // The rename puts another file at the path, so holding on to the old one would miss the
    // change. Its LF ends are accepted and its blank line is not counted, which makes 2 aliases.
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
    ASSERT_TRUE(watcher.toldof("the IP list is read: 6 pairs"));
    server.write(connect("gus", "10.9.9.9"));
    EXPECT_EQ(watcher.line(), "gus, 10.9.9.9  ALERT: linked to watched eve in 1 hop");
}

TEST_F(Watch, MergesWhatItSawIntoTheListWhenStopped) {
    Server server(log);
    Watcher watcher({"--list", list, "--merge", log});
    STARTED(watcher);
    // zed is new, ann's pair is in the list already and must not be doubled, and the third alias
    // itself holds a comma and an address.
    server.write(connect("zed", "10.0.0.1") + connect("ann", "192.0.2.17:27901") +
                 connect("Wren, 10.9.9.9", "10.0.0.2"));
    EXPECT_EQ(watcher.line(), "zed, 10.0.0.1");
    EXPECT_EQ(watcher.line(), "ann, 192.0.2.17:27901");
    EXPECT_EQ(watcher.line(), "Wren, 10.9.9.9, 10.0.0.2");
    EXPECT_EQ(watcher.stop(SIGTERM), 0);
    // Read after stop(), as the merge comes at the end of the watch. 4 old pairs and 2 new ones
    // make 6 lines, with capital W before small a.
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
    // Such a list still serves the watch, but it is left byte for byte as it was, and the exit
    // status tells so.
    EXPECT_EQ(watcher.stop(SIGTERM), 3) << "the pairs seen are not in the list";
    EXPECT_EQ(TempDir::read(odd), "ann, 192.0.2.17\r\njust a note\r\n");
}

// A program run for each alert, which writes the words it was given one a line.
std::string recorder(const TempDir& dir) {
    // The words go to a .part file that is then renamed to .out, so a test that finds .out finds
    // it whole.
    const std::string path = dir.write(
        "record", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\"\nmv \"$0.part\" \"$0.out\"\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Waits, within the bound, for a file to be there.
bool appears(const std::string& path) {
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
    // Holds what a shell would act on: semicolons, two kinds of command substitution and quotes
    // without a partner. As a plain argument it stays text.
    const std::string name = "x;touch pwned;$(touch pwned2)`touch pwned3`'\"";
    Server server(log);
    Watcher watcher({"--list", list, "--alias", name, "--exec", program, log});
    STARTED(watcher);
    server.write(connect(name, "10.0.0.1:27910"));
    EXPECT_NE(watcher.line().find("ALERT"), std::string::npos);
    ASSERT_TRUE(appears(program + ".out"));
    EXPECT_EQ(TempDir::read(program + ".out"), name + "\n10.0.0.1:27910\n" + name + "\n0\n");
    // A shell would create these in its working folder, so both the temporary folder and the
    // test's own are looked at.
    for (const char* planted : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(std::filesystem::exists(dir.path() / planted)) << planted;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / planted)) << planted;
    }
}

TEST_F(Watch, AProgramThatFailsIsReportedAndTheWatchGoesOn) {
    const std::string failing = dir.write("failing", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    // The first program starts and exits with 3; the second path has no file, so nothing can be
    // started. The messages must tell the two apart.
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
        // A further line shows that the watch outlived the failure.
        server.write(connect("bob", "10.0.0.2"));
        EXPECT_EQ(watcher.line(), "bob, 10.0.0.2  ALERT: linked to watched ann in 1 hop");
    }
}

}  // namespace
}  // namespace logutil
