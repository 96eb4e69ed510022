#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/fakes.hpp"
#include "support/memory.hpp"
#include "support/pairs.hpp"
#include "support/tempdir.hpp"
#include "support/workspace.hpp"

#if defined(__unix__)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace logutil {
namespace {

using testing::connectline;
using testing::loggedpairs;
using testing::Pairs;

struct LastLineCase : testing::NamedCase {
    std::string end;  // what follows the last line
    bool read;
};

class LastLine : public ::testing::TestWithParam<LastLineCase> {};

// The server may still be writing the last line of its log: it is read only once it has its end.
TEST_P(LastLine, IsReadOnlyWithItsLineEnd) {
    const LastLineCase& c = GetParam();
    testing::TempDir dir;
    testing::Harness h;
    Workspace& w = h.workspace;
    testing::setlogfilepath(
        w, dir.write("server.log", connectline("a", "1.1.1.1") + "\r\n" +
                                       connectline("Heron", "198.51.100.4") + c.end));
    w.loadlogfile();
    const Pairs both{{"Heron", "198.51.100.4"}, {"a", "1.1.1.1"}};
    const Pairs first{{"a", "1.1.1.1"}};
    EXPECT_EQ(loggedpairs(w), c.read ? both : first);
    EXPECT_EQ(testing::state(w).logloaded, 1);
    EXPECT_TRUE(h.dialogs.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    LogReader, LastLine,
    ::testing::Values(LastLineCase{{"CrLf"}, "\r\n", true}, LastLineCase{{"LoneCr"}, "\r", true},
                      LastLineCase{{"LoneLf"}, "\n", true}, LastLineCase{{"None"}, "", false},
                      LastLineCase{{"CutShort"}, "\r\n[21:03:41] Server: (Ki", true}),
    testing::casename);

#if defined(__unix__)
// A server process writes its log while it is loaded, each line in two writes; a load between
// them meets the first part without its line end and leaves it for the next load.
TEST(LiveLog, ALineStillBeingWrittenIsLeftForTheNextLoad) {
    testing::TempDir dir;
    const std::string path = dir.write("server.log", connectline("First", "1.1.1.1") + "\r\n");
    const Pairs players{{"Heron", "198.51.100.4"}, {"Big Wren", "192.0.2.17"}, {"Kit", "10.0.0.1"}};
    // Where each line is cut: before its closing parenthesis, in the alias, in the marker.
    const std::size_t cuts[] = {1, 30, 15};
    int toserver[2];
    int toreader[2];
    ASSERT_EQ(::pipe(toserver), 0);
    ASSERT_EQ(::pipe(toreader), 0);
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        const int log = ::open(path.c_str(), O_WRONLY | O_APPEND);
        for (std::size_t i = 0; i < players.size(); ++i) {
            const std::string line = connectline(players[i].first, players[i].second) + "\r\n";
            const std::size_t cut = line.size() - 2 - cuts[i];
            for (const std::string& part : {line.substr(0, cut), line.substr(cut)}) {
                char go = 0;
                const bool written =
                    ::write(log, part.data(), part.size()) == static_cast<ssize_t>(part.size()) &&
                    ::write(toreader[1], "w", 1) == 1 && ::read(toserver[0], &go, 1) == 1;
                if (!written) {
                    std::_Exit(1);
                }
            }
        }
        std::_Exit(0);
    }
    testing::Harness h;
    Workspace& w = h.workspace;
    testing::setlogfilepath(w, path);
    Pairs complete{{"First", "1.1.1.1"}};
    for (const auto& player : players) {
        for (const bool whole : {false, true}) {
            char written = 0;
            ASSERT_EQ(::read(toreader[0], &written, 1), 1);
            if (whole) {
                complete.push_back(player);
                std::sort(complete.begin(), complete.end());
            }
            w.loadlogfile();
            EXPECT_EQ(loggedpairs(w), complete) << player.first << (whole ? " whole" : " begun");
            ASSERT_EQ(::write(toserver[1], "g", 1), 1);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(server, &status, 0), server);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const int fd : {toserver[0], toserver[1], toreader[0], toreader[1]}) {
        ::close(fd);
    }
}
#endif

// A log rotated by copying and truncating begins with a run of NUL bytes as long as the old log,
// without a line end. That line cannot be a connection line, so it is passed over as it is read,
// in a child whose address space leaves no room to hold it.
TEST(LogStream, ALongRunOfNulBytesWithoutALineEndCostsNoMoreThanABlock) {
    constexpr std::uintmax_t gigabyte = std::uintmax_t{1} << 30;
    testing::TempDir dir;
    const std::string path = dir.file("rotated.log");
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, gigabyte);  // sparse, so the disk holds none of it
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << "[21:03:09] Server: (Kit connected from 10.0.0.1)\r\n"
            << connectline("Heron", "198.51.100.4") << "\r\n";
    }
    testing::Harness h;
    Workspace& w = h.workspace;
    testing::setlogfilepath(w, path);
    EXPECT_EXIT(
        {
            testing::limitaddressspace(std::size_t{256} << 20);
            const testing::MemoryWatch memory;
            w.loadlogfile();
            const auto growth = memory.peakgrowth();
            // The line after the hole is read: the NUL bytes are no part of it.
            std::_Exit(loggedpairs(w) == Pairs{{"Heron", "198.51.100.4"}, {"Kit", "10.0.0.1"}} &&
                               (!growth || *growth < (std::size_t{64} << 20))
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace logutil
