/*
 * Runs LogFollower against real files on disk: a test changes the log, looks, and compares the
 * lines given and the kinds of notice returned. The changes are those a running server and log
 * rotation make, such as half-written lines, renaming, cutting short and deletion. A follower
 * carries its place in the log from one look to the next, so the order of writes and looks within
 * a test is part of what is tested.
 */
#include "files/logfollower.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fifowatch.hpp"
#include "support/tempdir.hpp"

namespace logutil {
namespace {

using testing::TempDir;
using Kind = LogFollower::Notice::Kind;

// A follower of a log in a fresh folder, with what each look gave.
class Follower : public ::testing::Test {
protected:
    // The file is opened by name on every call and made if missing, so after a rename the same
    // call starts a new log. The stream closes on return, so the bytes are in the file before the
    // next look.
    void append(std::string_view bytes, const std::string& name = "server.log") {
        std::ofstream out(dir.path() / name, std::ios::binary | std::ios::app);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The lines and the kinds of the notices of one look.
    std::vector<std::string> look(LogFollower& follower) {
        std::vector<std::string> lines;
        // Cleared first, so a check of kinds covers the latest look alone.
        kinds.clear();
        for (const auto& notice :
             follower.look([&](std::string_view line) { lines.emplace_back(line); })) {
            kinds.push_back(notice.kind);
        }
        return lines;
    }

    TempDir dir;
    // Declared after dir, which must be built first for its path to be used here.
    std::string log = dir.file("server.log");
    std::vector<Kind> kinds;
};

using Lines = std::vector<std::string>;

TEST_F(Follower, GivesOnlyWholeLinesAndAHalfWrittenOneOnceItsEndIsWritten) {
    append("");
    // The last two arguments are a position and the byte a line must have there. A line too short
    // to reach that position is given all the same, as "ab" is in the key test.
    LogFollower follower(log, false, LogFollower::longestline, 0);
    EXPECT_EQ(look(follower), Lines{});
    append("one\r\ntw");
    EXPECT_EQ(look(follower), Lines{"one"});
    append("o\r");
    EXPECT_EQ(look(follower), Lines{"two"});
    // The LF of a CR LF split between two writes ends no empty line.
    append("\nthree\nfour\r\rfive");
    EXPECT_EQ(look(follower), (Lines{"three", "four", ""}));
    append("\r\n");
    EXPECT_EQ(look(follower), Lines{"five"});
    EXPECT_EQ(kinds, std::vector<Kind>{});
}

// The follower from the end never saw "half", so it drops " line" too and gives "new" first; the
// one from the start joins the two pieces.
TEST_F(Follower, StartsAtTheEndPassingOverTheLineBeingWrittenThereOrAtTheStart) {
    append("old\r\nhalf");
    LogFollower fromend(log, false, LogFollower::longestline, 0);
    LogFollower fromstart(log, true, LogFollower::longestline, 0);
    EXPECT_EQ(look(fromend), Lines{});
    EXPECT_EQ(look(fromstart), Lines{"old"});
    append(" line\r\nnew\r\n");
    EXPECT_EQ(look(fromend), Lines{"new"});
    EXPECT_EQ(look(fromstart), (Lines{"half line", "new"}));
}

TEST_F(Follower, ReadsTheRestOfARenamedLogAndThenTheNewOneFromItsStart) {
    append("a\r\n");
    LogFollower follower(log, false, LogFollower::longestline, 0);
    look(follower);
    append("b\r\n");
    std::filesystem::rename(log, dir.file("server.log.1"));
    // The server writes on into the file it holds until it opens the new one.
    append("c\r\n", "server.log.1");
    EXPECT_EQ(look(follower), (Lines{"b", "c"}));
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::gone});
    append("d\r\n", "server.log.1");
    append("e\r\n");
    EXPECT_EQ(look(follower), (Lines{"d", "e"}));
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::replaced});
    append("f\r\n", "server.log.1");
    append("g\r\n");
    EXPECT_EQ(look(follower), Lines{"g"});
}

// Six bytes are read before the cut, so writing three at offset 6 leaves a file of nine bytes
// whose first six are NUL. The look in between finds the size at 0, which is what gives the
// truncated notice.
TEST_F(Follower, ReadsACopyTruncatedLogFromItsStartPassingOverTheHole) {
    append("a\r\nb\r\n");
    LogFollower follower(log, true, LogFollower::longestline, 0);
    EXPECT_EQ(look(follower), (Lines{"a", "b"}));
    // The log is cut short; the server, still at its old offset, writes its next line there.
    const int fd = ::open(log.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    EXPECT_EQ(look(follower), Lines{});
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::truncated});
    ASSERT_EQ(::pwrite(fd, "c\r\n", 3, 6), 3);
    ::close(fd);
    EXPECT_EQ(look(follower), Lines{"c"});
}

TEST_F(Follower, WaitsForADeletedLogAndReadsTheNewOneWhole) {
    LogFollower follower(log, false, LogFollower::longestline, 0);
    EXPECT_EQ(look(follower), Lines{});
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::cannotread});
    EXPECT_EQ(look(follower), Lines{});
    EXPECT_EQ(kinds, std::vector<Kind>{}) << "told once";
    append("a\r\n");
    EXPECT_EQ(look(follower), Lines{"a"}) << "a log made after the start is new from its start";
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::opened});
    std::filesystem::remove(log);
    EXPECT_EQ(look(follower), Lines{});
    append("b\r\n");
    EXPECT_EQ(look(follower), Lines{"b"});
}

TEST_F(Follower, RefusesAFifoAndWaitsForARegularFile) {
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    const testing::FifoWatch watch({log});
    LogFollower follower(log, true, LogFollower::longestline, 0);
    EXPECT_EQ(look(follower), Lines{});
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::cannotread});
    std::filesystem::remove(log);
    append("a\r\n");
    EXPECT_EQ(look(follower), Lines{"a"});
}

TEST_F(Follower, HoldsNoLineWithoutItsKeyNorOneLongerThanTheLongest) {
    LogFollower follower(log, true, 2, '(');
    // The long line has X at position 2, not the key, so it is dropped without a toolong notice.
    // The one notice comes from the next long line, which has the key but is three bytes over the
    // longest.
    append("ab(keep\r\nabXskip" + std::string(3 * LogFollower::longestline, 'x') + "\r\n");
    append("ab(" + std::string(LogFollower::longestline, 'y') + "\r\nab(short\r\nab\r\n");
    EXPECT_EQ(look(follower), (Lines{"ab(keep", "ab(short", "ab"}));
    EXPECT_EQ(kinds, std::vector<Kind>{Kind::toolong});
}

TEST_F(Follower, TellsOfChangesOnItsDescriptor) {
    LogFollower follower(log, true, LogFollower::longestline, 0);
    if (follower.changes() < 0) {
        GTEST_SKIP() << "no inotify here";
    }
    // The log does not exist yet, so the descriptor must also report a file that was missing at
    // the last look.
    look(follower);
    append("a\r\n");
    pollfd wait{follower.changes(), POLLIN, 0};
    // Bounded, so a missing event fails rather than hangs.
    EXPECT_EQ(::poll(&wait, 1, 10000), 1);
    EXPECT_EQ(look(follower), Lines{"a"});
    wait.revents = 0;
    // A descriptor with unread events stays readable, so a look that left them there would wake a
    // waiting caller again with nothing new to read.
    EXPECT_EQ(::poll(&wait, 1, 0), 0) << "the changes are taken by the look";
}

}  // namespace
}  // namespace logutil
