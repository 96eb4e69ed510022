#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/cases.hpp"
#include "support/fakes.hpp"
#include "support/memory.hpp"
#include "support/pairs.hpp"
#include "support/tempdir.hpp"
#include "support/workspace.hpp"

namespace logutil {
namespace {

constexpr const char* outofmemory =
    "There is not enough memory to complete this command. Nothing has been changed.";
constexpr const char* opening = "indicator=Opening File Please Wait..";
// What a command may take beyond what the process holds when it starts: far less than any of the
// commands below needs, far more than a small command needs.
constexpr std::size_t headroom = std::size_t{32} << 20;

// Many pairs, each with texts of its own: more slots than the headroom holds twice over; with
// one empty spare slot, as the loads leave them.
PairList manypairs() {
    constexpr std::int32_t many = 2'000'000;
    StringSequence aliases;
    StringSequence addresses;
    aliases.reserve(many + 1);
    addresses.reserve(many + 1);
    for (std::int32_t i = 0; i < many; ++i) {
        aliases.push_back("player number " + std::to_string(i));
        addresses.push_back("10.0." + std::to_string(i % 250) + "." + std::to_string(i / 250));
    }
    aliases.push_back({});
    addresses.push_back({});
    return PairList{std::move(aliases), std::move(addresses), many};
}

// A file of lines that each hold a megabyte of their own: more than the headroom holds.
std::string writebig(const testing::TempDir& dir, const std::string& name, bool log) {
    const std::string path = dir.file(name);
    std::ofstream out(path, std::ios::binary);
    const std::string filler(std::size_t{1} << 20, 'x');
    for (int i = 0; i < 64; ++i) {
        out << (log ? "[21:03:09] Server: (" : "") << i << filler
            << (log ? " connected from 10.0.0.1)\r\n" : ", 10.0.0.1\r\n");
    }
    return path;
}

struct MemoryCase : testing::NamedCase {
    // Makes the workspace ready for the command, before the limit; gives the files to watch.
    std::vector<std::string> (*prepare)(testing::Harness& h, const testing::TempDir& dir);
    void (Workspace::*command)();
    bool load;  // a load shows that it opens its file
};

// The child that runs under the limit is this program started again for the one test, not a
// fork: a fork takes over the address space that the tests before it left mapped, freed memory
// included, and the limit above it could then leave room enough for the command.
class FreshChild {
public:
    FreshChild() : style_(GTEST_FLAG_GET(death_test_style)) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    ~FreshChild() { GTEST_FLAG_SET(death_test_style, style_); }
    FreshChild(const FreshChild&) = delete;
    FreshChild& operator=(const FreshChild&) = delete;

private:
    std::string style_;
};

// Ends the limited child with its status. The child, started afresh, made a folder of its own on
// its way to the limit, which no destructor removes after _Exit: it goes first. (Unused where the
// address space cannot be limited.)
[[noreturn, maybe_unused]] void endchild(const testing::TempDir& dir, int status) {
    std::error_code ignored;
    std::filesystem::remove_all(dir.path(), ignored);
    std::_Exit(status);
}

class OutOfMemory : public ::testing::TestWithParam<MemoryCase> {
    FreshChild child_;
};

// Run for real in a child whose address space is limited. The command says that memory ran out,
// and the workspace, the boxes, the buttons and the files are as they were before it.
TEST_P(OutOfMemory, IsReportedAndChangesNothing) {
#if defined(LOGUTIL_SANITIZED) || !defined(__unix__)
    GTEST_SKIP() << "the address space cannot be limited here";
#else
    const MemoryCase& c = GetParam();
    testing::TempDir dir;
    testing::Harness h;
    Workspace& w = h.workspace;
    testing::setlogfilepath(
        w, dir.write("kept.log", testing::connectline("kept", "1.1.1.1") + "\r\n"));
    w.loadlogfile();
    testing::setiplistpath(w, dir.write("kept.txt", "listed, 2.2.2.2\r\n"));
    w.loadiplist();
    w.displayiplist();
    const std::vector<std::string> files = c.prepare(h, dir);
    const auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(dir.path()),
                             std::filesystem::directory_iterator());
    };
    const auto entriesbefore = entries();
    std::vector<std::string> contents;
    for (const std::string& file : files) {
        contents.push_back(testing::TempDir::read(file));
    }
    EXPECT_EXIT(
        {
            const Workspace before = w;
            const auto lists = h.controls.lists;
            const auto enabled = h.controls.enabled;
            h.controls.writes.clear();
            if (!testing::limitaddressspace(headroom)) {
                endchild(dir, 2);
            }
            (w.*c.command)();
            const bool unchanged =
                testing::state(w).loggedaliases == testing::state(before).loggedaliases &&
                testing::state(w).loggedips == testing::state(before).loggedips &&
                testing::state(w).loggedcount == testing::state(before).loggedcount &&
                testing::state(w).listaliases == testing::state(before).listaliases &&
                testing::state(w).listips == testing::state(before).listips &&
                testing::state(w).listcount == testing::state(before).listcount &&
                testing::state(w).logloaded == testing::state(before).logloaded &&
                testing::state(w).listloaded == testing::state(before).listloaded &&
                h.controls.lists == lists && h.controls.enabled == enabled &&
                h.controls.writes ==
                    (c.load ? std::vector<std::string>{opening} : std::vector<std::string>{});
            endchild(dir,
                     h.dialogs.messages == std::vector<std::string>{outofmemory} && unchanged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(testing::TempDir::read(files[i]), contents[i]) << files[i];
    }
    EXPECT_EQ(entries(), entriesbefore) << "nothing is left beside the files";
#endif
}

// The limit leaves room for what a command of the usual size needs.
TEST(OutOfMemoryLimit, LeavesRoomForACommandOfTheUsualSize) {
#if defined(LOGUTIL_SANITIZED) || !defined(__unix__)
    GTEST_SKIP() << "the address space cannot be limited here";
#else
    FreshChild child;
    testing::TempDir dir;
    testing::Harness h;
    Workspace& w = h.workspace;
    testing::setlogfilepath(
        w, dir.write("server.log", testing::connectline("Heron", "10.0.0.1") + "\r\n"));
    EXPECT_EXIT(
        {
            if (!testing::limitaddressspace(headroom)) {
                endchild(dir, 2);
            }
            w.loadlogfile();
            endchild(dir, h.dialogs.messages.empty() && testing::state(w).loggedcount == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OutOfMemory,
    ::testing::Values(MemoryCase{{"LoadLogFile"},
                                 [](testing::Harness& h, const testing::TempDir& dir) {
                                     Workspace& w = h.workspace;
                                     testing::setlogfilepath(w, writebig(dir, "big.log", true));
                                     return std::vector<std::string>{testing::state(w).logfilepath};
                                 },
                                 &Workspace::loadlogfile,
                                 true},
                      MemoryCase{{"LoadIpList"},
                                 [](testing::Harness& h, const testing::TempDir& dir) {
                                     Workspace& w = h.workspace;
                                     testing::setiplistpath(w, writebig(dir, "big.txt", false));
                                     return std::vector<std::string>{testing::state(w).iplistpath};
                                 },
                                 &Workspace::loadiplist,
                                 true},
                      MemoryCase{{"Combine"},
                                 [](testing::Harness& h, const testing::TempDir&) {
                                     Workspace& w = h.workspace;
                                     testing::WorkspaceAccess::setlist(w, manypairs());
                                     return std::vector<std::string>{};
                                 },
                                 &Workspace::combine,
                                 false},
                      MemoryCase{{"OverWrite"},
                                 [](testing::Harness& h, const testing::TempDir&) {
                                     Workspace& w = h.workspace;
                                     testing::WorkspaceAccess::setlogged(w, manypairs());
                                     return std::vector<std::string>{testing::state(w).iplistpath};
                                 },
                                 &Workspace::overwriteiplist,
                                 false},
                      MemoryCase{{"Search"},
                                 [](testing::Harness& h, const testing::TempDir&) {
                                     Workspace& w = h.workspace;
                                     testing::WorkspaceAccess::setlist(w, manypairs());
                                     h.dialogs.answers.push_back("10.0");
                                     return std::vector<std::string>{};
                                 },
                                 &Workspace::searchiplist,
                                 false}),
    testing::casename);

}  // namespace
}  // namespace logutil
