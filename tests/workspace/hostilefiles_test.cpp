/*
 * Runs the three commands that open a file on paths that hold something other than a regular file,
 * and checks that each is refused with its own message, without waiting and without harm. The
 * commands table is crossed with the kinds of such files. Each pairing sets up a workspace in the
 * test process and runs the command in a child process, which reports through its exit status.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/fakes.hpp"
#include "support/hostile.hpp"
#include "support/pairs.hpp"
#include "support/tempdir.hpp"
#include "support/workspace.hpp"

#if defined(__unix__)
#include <unistd.h>
#endif

namespace logutil {
namespace {

#if defined(__unix__)
using testing::Hostile;
using testing::Pairs;

// The path in box is the one the command opens, so the test puts the hostile path there.
struct Command {
    const char* name;
    void (Workspace::*run)();
    PathBox box;
    const char* message;
};

const Command commands[] = {
    {"LoadLogFile", &Workspace::loadlogfile, PathBox::logfilepathwindow,
     "The Log File you have specified could not be opened, Please enter a different path, and "
     "retry."},
    {"LoadIpList", &Workspace::loadiplist, PathBox::iplistpathwindow,
     "The IP List File you have specified could not be opened, Please enter a different path, "
     "and retry."},
    {"OverWrite", &Workspace::overwriteiplist, PathBox::iplistpathwindow,
     "The IP List File could not be written, and has not been changed. Please check the path, and "
     "retry."},
};

// The command is passed as its index into commands, which the test and the name generator both
// look up.
class HostileFile
    : public ::testing::TestWithParam<std::tuple<Hostile, std::size_t /* command */>> {};

// Every command that opens a file refuses one that is not a regular file at once, with its
// could-not-be-opened or could-not-be-written message, and leaves the file what it was. It runs in
// a child that an alarm ends, so that an open which waits fails the test instead of hanging it.
TEST_P(HostileFile, IsRefusedAtOnceWithTheCommandsMessageAndLeftAsItWas) {
    const auto [kind, which] = GetParam();
    const Command& command = commands[which];
    testing::TempDir dir;
    const std::string path = testing::makehostile(dir.path(), "hostile", kind);
    if (path.empty()) {
        GTEST_SKIP() << "this user cannot make one here";
    }
    const auto before = testing::kindat(path);
    testing::Harness h;
    Workspace& w = h.workspace;
    // A good log is loaded first, so that the pair "kept" can show that a refusal leaves the
    // logged values alone.
    testing::setlogfilepath(
        w, dir.write("server.log", testing::connectline("kept", "1.1.1.1") + "\r\n"));
    w.loadlogfile();
    // Gives the list box a harmless path; the next line replaces it when the command under test
    // uses that box.
    testing::setiplistpath(w, dir.file("other.txt"));
    testing::setpath(w, command.box, path);
    // The child's workspace is lost when it ends, so messages and pairs are checked inside it and
    // become status 0 or 1. An alarm that goes off kills it by a signal, which is no exit with 0.
    EXPECT_EXIT(
        {
            ::alarm(10);
            (w.*command.run)();
            std::_Exit(h.dialogs.messages == std::vector<std::string>{command.message} &&
                               testing::loggedpairs(w) == Pairs{{"kept", "1.1.1.1"}}
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // What the child did to the disk does last, so this can be checked from the parent.
    EXPECT_EQ(testing::kindat(path), before);
}

INSTANTIATE_TEST_SUITE_P(Commands, HostileFile,
                         ::testing::Combine(::testing::ValuesIn(testing::hostilekinds),
                                            ::testing::Range(std::size_t{0}, std::size(commands))),
                         [](const auto& info) {
                             return std::string(commands[std::get<1>(info.param)].name) +
                                    testing::hostilename(std::get<0>(info.param));
                         });
#endif

}  // namespace
}  // namespace logutil
