/*
 * Tests how the IP list file is loaded and how Over-Write replaces it. The loading tests cover the
 * line format, refused paths and the buttons a load enables; the writing tests cover which pairs
 * are written, that a failed write leaves the old file whole, and that the server log is not
 * written over. Over-Write also has to respect other programs: it waits for a lock on the list,
 * and it refuses a list changed since this program last read or wrote it. Tests that need missing
 * access rights or a resource limit run the command in a child process and judge it there.
 */
#include <gtest/gtest.h>

#include "support/cases.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>

#if defined(__unix__)
#include <sys/resource.h>
#include <csignal>
#endif

#include "runtime/filelock.hpp"
#include "support/fakes.hpp"
#include "support/openfiles.hpp"
#include "support/pairs.hpp"
#include "support/privileges.hpp"
#include "support/tempdir.hpp"
#include "support/workspace.hpp"

namespace logutil {
namespace {

using testing::listpairs;
using testing::Pairs;

// The tests compare whole message lists with these texts, so a changed word, a second message or a
// missing one fails them.
constexpr const char* incomplete =
    "The Path you have entered for the IP List File is incomplete, Please Re-Enter.";
constexpr const char* emptyfile =
    "The IP List File you have specified is empty, Please enter a different path, and retry.";
constexpr const char* couldnotopen =
    "The IP List File you have specified could not be opened, Please enter a different path, and "
    "retry.";
// Used for a failed write, where the user must also learn that the old list is still there.
constexpr const char* notwritten =
    "The IP List File could not be written, and has not been changed. Please check the path, and "
    "retry.";
constexpr const char* samepath =
    "The path for the Log File and the IP List should not be the same. Please Re-Enter.";
constexpr const char* inuse =
    "The IP List File is in use by another program, and has not been changed. Please retry.";
// Unlike inuse, where trying again is enough, this needs a fresh load first, because the file may
// hold pairs that the logged values lack.
constexpr const char* changed =
    "The IP List File has changed since it was loaded, and has not been written. Please load the "
    "IP List again, and retry.";

class IpList : public ::testing::Test {
protected:
    // Declared first, so the folder is still there while the harness is destroyed.
    testing::TempDir dir;
    testing::Harness h;
    Workspace& w = h.workspace;

    // Writes the file before the load, so a second call under the same name replaces the list on
    // disk and then loads it again.
    void load(const std::string& bytes, const std::string& name = "iplist.txt") {
        testing::setiplistpath(w, dir.write(name, bytes));
        w.loadiplist();
    }
    void loadlog(const std::string& bytes) {
        testing::setlogfilepath(w, dir.write("server.log", bytes));
        w.loadlogfile();
    }
    // Sets the pairs without a log file, so a test can use pairs that no log line would give, such
    // as one with an empty address.
    void setlogged(const Pairs& pairs) { testing::setloggedpairs(w, pairs); }
};

struct FormatCase : testing::NamedCase {
    std::string bytes;
    Pairs entries;
};

class IpListFormat : public IpList, public ::testing::WithParamInterface<FormatCase> {};

// The last comma ends the alias and the one character after it is dropped, whatever it is. The
// number of entries is checked through the spare slot too: two entries must leave three slots.
TEST_P(IpListFormat, SplitsEachNonEmptyLineAtItsLastComma) {
    const FormatCase& c = GetParam();
    load(c.bytes);
    EXPECT_EQ(listpairs(w), c.entries);
    EXPECT_EQ(testing::state(w).listloaded, 1);
    EXPECT_EQ(h.controls.indicator, "IP List File Loaded");
    // One empty spare slot after the entries.
    ASSERT_EQ(testing::state(w).listaliases.size(), c.entries.size() + 1);
    EXPECT_TRUE(testing::state(w).listaliases.back().empty() &&
                testing::state(w).listips.back().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reader, IpListFormat,
    ::testing::Values(
        FormatCase{{"AliasCommaBlankAddress"}, "bob, 10.0.0.1\r\n", {{"bob", "10.0.0.1"}}},
        FormatCase{{"CharacterAfterCommaDropped"}, "bob,10.0.0.1", {{"bob", "0.0.0.1"}}},
        FormatCase{{"CommaLast"}, "bob,\r\nkim, \r\n", {{"bob", ""}, {"kim", ""}}},
        FormatCase{{"EmptyAlias"}, ", 10.0.0.1\r\n", {{"", "10.0.0.1"}}},
        FormatCase{{"EarlierCommasBelongToTheAlias"}, "a,b, 10.0.0.1\r\n", {{"a,b", "10.0.0.1"}}},
        FormatCase{{"AnAliasThatLooksLikeAPair"},
                   "Victim, 10.9.9.9, 203.0.113.5\r\n",
                   {{"Victim, 10.9.9.9", "203.0.113.5"}}},
        FormatCase{{"BlanksOnlyAndNoCommaAreEmptyEntries"},
                   "   \r\nnocomma\r\nx, 1\r\n",
                   {{"", ""}, {"", ""}, {"x", "1"}}},
        FormatCase{
            {"EmptyLinesNotCounted"}, "\r\n\r\na, 1\r\n\r\nb, 2\r\n\r\n", {{"a", "1"}, {"b", "2"}}},
        FormatCase{{"EveryLineEnd"},
                   "a, 1\nb, 2\rc, 3\r\nd, 4",
                   {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        FormatCase{{"OnlyLineEnds"}, "\r\n\r\n\n", {}}, FormatCase{{"OnlyLoneCrs"}, "\r\r\r", {}},
        FormatCase{{"OnlyLoneLfs"}, "\n\n\n", {}},
        FormatCase{{"NulAndHighBitBytesAreOrdinary"},
                   std::string("\xe9t\0\xe9, 1\0\xff\r\n", 11),
                   {{std::string("\xe9t\0\xe9", 4), std::string("1\0\xff", 3)}}},
        FormatCase{{"NothingTrimmed"}, " a , 1 \r\n", {{" a ", "1 "}}}),
    testing::casename);

// Five entries are followed by three. Whole sequences are compared, spare slot included, so
// anything left from "d" or "e", or the old "b" behind the line without a comma, would show.
TEST_F(IpList, ALaterShorterListShowsNothingOfTheEarlierOne) {
    load("a, 1\r\nb, 2\r\nc, 3\r\nd, 4\r\ne, 5\r\n");
    load("x, 7\r\nno comma\r\nz, 9\r\n");
    EXPECT_EQ(listpairs(w), (Pairs{{"x", "7"}, {"", ""}, {"z", "9"}}));
    EXPECT_EQ(testing::state(w).listaliases, (StringSequence{"x", "", "z", ""}));
    EXPECT_EQ(testing::state(w).listips, (StringSequence{"7", "", "9", ""}));
}

// Loading a path that does not exist makes the file, in a folder that does exist, and then treats
// it like any other empty list.
TEST_F(IpList, MissingFileIsCreatedEmptyAndReportedAsEmpty) {
    testing::setiplistpath(w, dir.file("new.txt"));
    w.loadiplist();
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{emptyfile});
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "new.txt"));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "new.txt"), 0u);
}

// The indicator tells how far the load came before it was refused.
struct RefusalCase : testing::NamedCase {
    std::string path;  // relative to the test folder unless it starts with '!'
    const char* message;
    const char* indicator;
};

class IpListRefusal : public IpList, public ::testing::WithParamInterface<RefusalCase> {};

// A refused load clears listloaded and leaves the loaded list, the buttons and the disk alone.
TEST_P(IpListRefusal, ShowsOneMessageAndKeepsTheEarlierList) {
    const RefusalCase& c = GetParam();
    // Gives the refused load something to lose: the pair, the enabled buttons and the indicator
    // text.
    load("kept, 1.1.1.1\r\n");
    dir.write("empty.txt", "");
    std::filesystem::create_directory(dir.path() / "folder");
    const auto before = h.controls.enabled;

    // "!c:\\" is passed on as "c:\\" without the test folder in front, and a bare "!" becomes the
    // empty path.
    testing::setiplistpath(w, c.path.rfind('!', 0) == 0 ? c.path.substr(1) : dir.file(c.path));
    w.loadiplist();

    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(testing::state(w).listloaded, 0);
    EXPECT_EQ(listpairs(w), (Pairs{{"kept", "1.1.1.1"}}));
    EXPECT_EQ(h.controls.enabled, before);
    EXPECT_EQ(h.controls.indicator, c.indicator);
    // A refusal after the file was opened must close it again, or the handle would stay with the
    // program.
    EXPECT_TRUE(testing::nofileopenunder(dir.path()));
    // The load makes a missing file but must not make the folder for it.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
}

// The first two paths are refused before any opening starts, so the indicator keeps the text of
// the earlier load. The other three fail at or after the opening and leave "Opening File Please
// Wait.." standing.
INSTANTIATE_TEST_SUITE_P(
    Failures, IpListRefusal,
    ::testing::Values(
        RefusalCase{{"EmptyPath"}, "!", incomplete, "IP List File Loaded"},
        RefusalCase{{"RefusedPath"}, "!c:\\", incomplete, "IP List File Loaded"},
        RefusalCase{{"EmptyFile"}, "empty.txt", emptyfile, "Opening File Please Wait.."},
        RefusalCase{
            {"MissingFolder"}, "nowhere/iplist.txt", couldnotopen, "Opening File Please Wait.."},
        RefusalCase{{"Folder"}, "folder", couldnotopen, "Opening File Please Wait.."}),
    testing::casename);

#if defined(__unix__)
// Run without root rights in a child: a read-only list loads, since it is only read.
TEST_F(IpList, ReadOnlyListLoads) {
    const std::string path = dir.write("readonly.txt", "a, 1\r\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    // Opens the test folder to all, so that the child can still reach the file once it has given
    // up root rights.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    testing::setiplistpath(w, path);
    // The load happens in the child's copy of the workspace, so the result must be judged inside
    // the lambda; the parent's state does not change.
    EXPECT_EXIT(testing::exitwithoutroot([&] {
                    w.loadiplist();
                    return testing::state(w).listloaded == 1 && testing::state(w).listcount == 1 &&
                           h.dialogs.messages.empty();
                }),
                ::testing::ExitedWithCode(0), "");
}

// Run without root rights in a child: a list that may not be read is refused, and the list
// loaded before stays, as does the file.
TEST_F(IpList, ListWithoutReadAccessIsRefused) {
    load("kept, 1.1.1.1\r\n");
    const std::string locked = "locked, 2.2.2.2\r\n";
    const std::string path = dir.write("locked.txt", locked);
    // Leaves no read right to anyone. The child has to drop root first, since root reads a file
    // whatever its mode says.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    testing::setiplistpath(w, path);
    EXPECT_EXIT(testing::exitwithoutroot([&] {
                    w.loadiplist();
                    const bool refused =
                        h.dialogs.messages == std::vector<std::string>{couldnotopen} &&
                        testing::state(w).listloaded == 0 &&
                        listpairs(w) == (Pairs{{"kept", "1.1.1.1"}}) &&
                        testing::nofileopenunder(dir.path());
                    return refused;
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(testing::TempDir::read(path), locked);
}

// Run without root rights in a child: a list its user may write but not read is written as
// ever, its lock taken without reading it.
TEST_F(IpList, AListThatMayBeWrittenButNotReadIsOverwritten) {
    testing::setiplistpath(w, dir.write("iplist.txt", "old, 1.2.3.4\r\n"));
    setlogged({{"new", "5.6.7.8"}});
    // Grants writing alone, and to a user who is neither the owner nor in the group.
    std::filesystem::permissions(testing::state(w).iplistpath,
                                 std::filesystem::perms::others_write);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    EXPECT_EXIT(testing::exitwithoutroot([&] {
                    w.overwriteiplist();
                    return h.dialogs.messages.empty();
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(testing::TempDir::read(testing::state(w).iplistpath), "new, 5.6.7.8\r\n");
}

// The rights that the list and its folder get before Over-Write runs.
struct ReadOnlyCase : testing::NamedCase {
    std::filesystem::perms file;
    std::filesystem::perms folder;
};

class IpListReadOnly : public IpList, public ::testing::WithParamInterface<ReadOnlyCase> {};

// Run without root rights in a child: a list that the user may not change, or that lies in a
// folder the user may not change, is left byte for byte as it was, and the user is told.
TEST_P(IpListReadOnly, IsNotOverwritten) {
    const ReadOnlyCase& c = GetParam();
    const std::string old = "old, 1.2.3.4\r\n";
    testing::setiplistpath(w, dir.write("iplist.txt", old));
    setlogged({{"new", "5.6.7.8"}});
    std::filesystem::permissions(testing::state(w).iplistpath, c.file);
    std::filesystem::permissions(dir.path(), c.folder);
    EXPECT_EXIT(testing::exitwithoutroot([&] {
                    w.overwriteiplist();
                    return h.dialogs.messages == std::vector<std::string>{notwritten};
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(testing::TempDir::read(testing::state(w).iplistpath), old);
    // The refused write must not have loosened the file's rights to get its way.
    EXPECT_EQ(std::filesystem::status(testing::state(w).iplistpath).permissions(), c.file);
    // One entry means the list alone: neither a temporary file nor a lock file may stay behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

constexpr auto readonly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                          std::filesystem::perms::others_read;
constexpr auto readwrite = readonly | std::filesystem::perms::owner_write |
                           std::filesystem::perms::group_write |
                           std::filesystem::perms::others_write;

// In the second row the list itself may be written but its folder may not, so a write in place
// would succeed. The expected refusal means that Over-Write does not fall back to one. The folder
// keeps its execute right, without which the file could not be reached at all.
INSTANTIATE_TEST_SUITE_P(
    Writer, IpListReadOnly,
    ::testing::Values(ReadOnlyCase{{"ReadOnlyFile"}, readonly, std::filesystem::perms::all},
                      ReadOnlyCase{{"ReadOnlyFolder"},
                                   readwrite,
                                   readonly | std::filesystem::perms::owner_exec |
                                       std::filesystem::perms::group_exec |
                                       std::filesystem::perms::others_exec}),
    testing::casename);
#endif

// Writing and combining need both a log and a list, so whichever load comes second must switch the
// two buttons on. The first half loads the log first, the second half the list.
TEST_F(IpList, TheSecondLoadInEitherOrderEnablesWriteAndCombine) {
    const std::vector<Button> both{
        Button::logopenbutton, Button::listopenbutton, Button::displaylogval,
        Button::Combinebutton, Button::writebutton,    Button::displaylist,
        Button::searchbutton,  Button::resetbutton,    Button::exitbutton};
    loadlog(testing::connectline("a", "1") + "\r\n");
    h.controls.writes.clear();
    load("b, 2\r\n");
    // The exact order is part of the check: the indicator announces the load, the buttons follow,
    // and the closing text comes last.
    EXPECT_EQ(h.controls.writes,
              (std::vector<std::string>{"indicator=Opening File Please Wait..", "writebutton on",
                                        "Combinebutton on", "displaylist on", "searchbutton on",
                                        "indicator=IP List File Loaded"}));
    EXPECT_EQ(h.controls.enabledbuttons(), both);

    // Reset forgets the log, so the list loaded next stands alone and enables no more than showing
    // and searching it.
    w.reset();
    load("b, 2\r\n");
    EXPECT_FALSE(h.controls.enabled[Button::writebutton]);
    EXPECT_FALSE(h.controls.enabled[Button::Combinebutton]);
    EXPECT_TRUE(h.controls.enabled[Button::displaylist]);
    EXPECT_TRUE(h.controls.enabled[Button::searchbutton]);
    h.controls.writes.clear();
    loadlog(testing::connectline("a", "1") + "\r\n");
    // The first write is passed over; the two buttons must come right after it.
    EXPECT_EQ(h.controls.writes[1], "writebutton on");
    EXPECT_EQ(h.controls.writes[2], "Combinebutton on");
    EXPECT_EQ(h.controls.enabledbuttons(), both);
}

// An empty log clears logloaded but keeps the logged pairs of the load before. The list load then
// goes by the flag and not by the pairs, and leaves writing and combining off.
TEST_F(IpList, EmptyLogAfterALoadKeepsButtonsButDisablesNothingNew) {
    loadlog(testing::connectline("a", "1") + "\r\n");
    loadlog("");
    EXPECT_EQ(testing::state(w).logloaded, 0);
    load("b, 2\r\n");
    EXPECT_FALSE(h.controls.enabled[Button::writebutton]);
    EXPECT_FALSE(h.controls.enabled[Button::Combinebutton]);
    EXPECT_EQ(testing::loggedpairs(w), (Pairs{{"a", "1"}}));
}

// Of the five pairs, "ann" and "cat" have both texts and are written in the order they stand; a
// pair lacking either text gets no line.
TEST_F(IpList, WriterWritesOneRecordForEachCompletePairAndNothingElse) {
    setlogged({{"", ""}, {"ann", "1.1.1.1"}, {"bob", ""}, {"", "3.3.3.3"}, {"cat", "2.2.2.2"}});
    testing::setiplistpath(w, dir.file("out.txt"));
    w.overwriteiplist();
    EXPECT_EQ(testing::TempDir::read(testing::state(w).iplistpath),
              "ann, 1.1.1.1\r\ncat, 2.2.2.2\r\n");
    EXPECT_TRUE(h.dialogs.messages.empty());
    EXPECT_TRUE(h.controls.writes.empty());

    // No pairs at all is no error: the file from the first write is cut to zero bytes.
    setlogged({});
    w.overwriteiplist();
    EXPECT_EQ(std::filesystem::file_size(testing::state(w).iplistpath), 0u);
}

// Each write that leaves the values in the file tells the window the file's time then; one
// that changes nothing tells it nothing.
TEST_F(IpList, WriterTellsTheWindowTheTimeOfEachWrittenFile) {
    setlogged({{"ann", "1.1.1.1"}});
    testing::setiplistpath(w, dir.file("out.txt"));
    w.overwriteiplist();
    // Read from the file after the write, so the time the window was told must be that of the
    // finished file.
    const std::optional<FileStamp> first = stampof(testing::state(w).iplistpath);
    ASSERT_TRUE(first);
    EXPECT_EQ(h.controls.written, std::vector<std::int64_t>{first->modified});

    // The folder "missing" does not exist, so this write fails: it adds a message but no second
    // time.
    testing::setiplistpath(w, dir.file("missing/out.txt"));
    w.overwriteiplist();
    EXPECT_EQ(h.dialogs.messages.size(), 1u);
    EXPECT_EQ(h.controls.written.size(), 1u);
}

TEST_F(IpList, WrittenPairsReadBackInOrderAliasesWithCommasToo) {
    // The addresses are not in any order and one alias has high-bit bytes, so a writer that sorted
    // by address or changed bytes would fail the round trip.
    const Pairs pairs{{"Big Wren", "198.51.100.4"}, {"Sparrow", "192.0.2.17"}, {"\xe9t\xe9", "1"}};
    setlogged(pairs);
    testing::setiplistpath(w, dir.file("round.txt"));
    w.overwriteiplist();
    w.loadiplist();
    EXPECT_EQ(listpairs(w), pairs);

    // An address never holds a comma: a pair whose address does would read back as another one.
    setlogged({{"a,b", "1"}, {"Victim, 10.9.9.9", "203.0.113.5"}, {",", ", "}, {"c", "1,2"}});
    w.overwriteiplist();
    w.loadiplist();
    // Two of the four pairs are left out for the comma in their address. Written, "c" with "1,2"
    // would give the line "c, 1,2", which the reader splits at the last comma into the alias "c,
    // 1" and an empty address.
    EXPECT_EQ(listpairs(w), (Pairs{{"a,b", "1"}, {"Victim, 10.9.9.9", "203.0.113.5"}}));
    EXPECT_TRUE(h.dialogs.messages.empty());
}

TEST_F(IpList, WriterNeverOverwritesTheServerLog) {
    const std::string log = testing::connectline("a", "1") + "\r\n";
    loadlog(log);
    // The extra "." makes this a different text for the same file, so comparing the two paths as
    // strings would not find the match.
    testing::setiplistpath(w, (dir.path() / "." / "server.log").string());
    w.overwriteiplist();
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{samepath});
    EXPECT_EQ(testing::TempDir::read(testing::state(w).logfilepath), log);
}

struct LoadedLogCase : testing::NamedCase {
    // How the list path names the log loaded last, from the log's path; empty: the path itself.
    std::filesystem::path (*spell)(const std::filesystem::path& log);
};

class LoadedLog : public IpList, public ::testing::WithParamInterface<LoadedLogCase> {};

// The log box may hold another path by now: the log the logged values came from is still never
// written over, under its own name or another.
TEST_P(LoadedLog, IsNeverOverwrittenWhateverTheLogBoxHoldsNow) {
    const std::string log = testing::connectline("a", "1") + "\r\n";
    loadlog(log);
    // Kept before the log box is given another path in the next line.
    const std::filesystem::path loaded = testing::state(w).logfilepath;
    testing::setlogfilepath(w, dir.write("other.log", ""));
    testing::setiplistpath(w, GetParam().spell(loaded).string());
    w.overwriteiplist();
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{samepath});
    EXPECT_EQ(testing::TempDir::read(loaded.string()), log);

    // After a Reset no log is loaded, and the path may take a list.
    h.dialogs.messages.clear();
    w.reset();
    testing::setlogfilepath(w, dir.file("other.log"));
    // Here loaded names a file that was a log a moment ago; once Reset has forgotten it, nothing
    // but the path in the log box is protected, and that is another one.
    testing::setiplistpath(w, loaded.string());
    w.overwriteiplist();
    EXPECT_TRUE(h.dialogs.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Writer, LoadedLog,
    ::testing::Values(LoadedLogCase{{"ByItsPath"},
                                    [](const std::filesystem::path& log) { return log; }},
                      LoadedLogCase{{"ThroughALink"},
                                    [](const std::filesystem::path& log) {
                                        const auto link = log.parent_path() / "link.log";
                                        // Following the link leads back to the log's own path.
                                        std::filesystem::create_symlink(log, link);
                                        return link;
                                    }},
                      LoadedLogCase{{"ByAHardLink"},
                                    [](const std::filesystem::path& log) {
                                        const auto second = log.parent_path() / "second.log";
                                        // A hard link has nothing to follow: both names are equal
                                        // entries for one file, so the match has to come from the
                                        // file's identity.
                                        std::filesystem::create_hard_link(log, second);
                                        return second;
                                    }},
                      LoadedLogCase{{"MovedSince"},
                                    [](const std::filesystem::path& log) {
                                        const auto moved = log.parent_path() / "moved.log";
                                        // The file that was read now has a new name, and a copy
                                        // with another identity stands under the old one. The path
                                        // remembered from the load would point to the copy, so the
                                        // moved file has to be known by its identity.
                                        std::filesystem::rename(log, moved);
                                        std::filesystem::copy_file(moved, log);
                                        return moved;
                                    }}),
    testing::casename);

class IpListWriteFailure : public IpList, public ::testing::WithParamInterface<const char*> {};

// One path is a folder and the other lies in a folder that does not exist. Over-Write must neither
// replace the first nor create the second.
TEST_P(IpListWriteFailure, LeavesTheDiskAsItWasAndSaysSo) {
    std::filesystem::create_directory(dir.path() / "folder");
    setlogged({{"a", "1"}});
    testing::setiplistpath(w, dir.file(GetParam()));
    w.overwriteiplist();
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{notwritten});
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
}

INSTANTIATE_TEST_SUITE_P(Writer, IpListWriteFailure,
                         ::testing::Values("folder", "nowhere/iplist.txt"));

#if defined(__unix__)
// A write cut short by a file size limit must leave the old list byte for byte as it was.
TEST_F(IpList, WriteThatFailsPartWayKeepsTheOldList) {
    // The last line has no line end, so even a rewrite of the same pairs would differ from this
    // text.
    const std::string old = "old, 1.2.3.4\r\nkeep, 5.6.7.8";
    testing::setiplistpath(w, dir.write("iplist.txt", old));
    Pairs many;
    for (int i = 0; i < 20000; ++i) {
        many.emplace_back("player" + std::to_string(i), "10.0.0." + std::to_string(i % 250));
    }
    setlogged(many);
    // The limit holds for the whole process and a lowered hard limit cannot be raised again
    // without privilege, so this must run in the child that EXPECT_EXIT starts.
    const auto writeunderlimit = [&] {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 4096;
        // Passing the limit sends SIGXFSZ, which ends a process by default. Ignored, it lets the
        // write fail with an error that Over-Write can report.
        std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
        w.overwriteiplist();
        std::_Exit(h.dialogs.messages == std::vector<std::string>{notwritten} ? 0 : 1);
    };
    EXPECT_EXIT(writeunderlimit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(testing::TempDir::read(testing::state(w).iplistpath), old);
    // Nothing half-written is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}
#endif

// Another program holds the list while it changes it: Over-Write waits its while, then tells
// the user and writes nothing.
TEST_F(IpList, OverWriteWhileAnotherProgramHoldsTheListWritesNothing) {
    load("a, 1\r\n");
    setlogged({{"b", "2"}});
    FileLock merge;
    // A wait of zero either gets the lock at once or fails, and nobody else holds the list here.
    ASSERT_EQ(merge.lock(testing::state(w).iplistpath, std::chrono::milliseconds(0)),
              FileLock::Outcome::locked);
    w.overwriteiplist();
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{inuse});
    EXPECT_EQ(testing::TempDir::read(testing::state(w).iplistpath), "a, 1\r\n");

    // The list itself was not changed while it was held, so with the lock gone the same command
    // must succeed without a new load.
    merge.unlock();
    h.dialogs.messages.clear();
    w.overwriteiplist();
    EXPECT_TRUE(h.dialogs.messages.empty());
    EXPECT_EQ(testing::TempDir::read(testing::state(w).iplistpath), "b, 2\r\n");
}

// An empty text returned by change stands for a list that no longer exists.
struct ChangeCase : testing::NamedCase {
    // Changes the list at path as another program would; what it leaves is the file's text after.
    std::string (*change)(const std::string& path);
};

class ChangedList : public IpList, public ::testing::WithParamInterface<ChangeCase> {};

// A list that another program changed after it was loaded holds pairs that the logged values
// lack: Over-Write leaves it as that program left it until the list is loaded again.
TEST_P(ChangedList, IsNotWrittenUntilItIsLoadedAgain) {
    loadlog(testing::connectline("Cron", "9.9.9.9") + "\r\n");
    load("a, 1\r\n");
    // The logged values now hold the log's pair and the list's, but not the "other" pair that the
    // change brings in; writing them would lose it.
    w.combine();
    const std::string left = GetParam().change(testing::state(w).iplistpath);
    w.overwriteiplist();
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{changed});
    EXPECT_EQ(testing::TempDir::read(testing::state(w).iplistpath), left);
    // The folder holds the log and the list, or the log alone once the list was removed, so the
    // refused write must not have made it again.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              left.empty() ? 1 : 2)
        << "nothing beside the list and the log";

    h.dialogs.messages.clear();
    // After a removal there is nothing to load again: a load would just create an empty file and
    // report it.
    if (!left.empty()) {
        w.loadiplist();
        w.combine();
        w.overwriteiplist();
        EXPECT_TRUE(h.dialogs.messages.empty());
        w.loadiplist();
        // The new pair came in through the second load and combine. "Cron" stands before "a"
        // because capitals sort before small letters as bytes.
        EXPECT_EQ(listpairs(w), (Pairs{{"Cron", "9.9.9.9"}, {"a", "1"}, {"other", "5"}}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writer, ChangedList,
    ::testing::Values(ChangeCase{{"ChangedInPlace"},
                                 [](const std::string& path) {
                                     // The same file grows, so its identity stays and the change
                                     // has to show in something else about it. The temporary
                                     // stream closes at the end of the statement, so the bytes are
                                     // in the file before Over-Write looks.
                                     std::ofstream(path, std::ios::binary | std::ios::app)
                                         << "other, 5\r\n";
                                     return std::string("a, 1\r\nother, 5\r\n");
                                 }},
                      ChangeCase{{"ReplacedByAnotherFile"},
                                 [](const std::string& path) {
                                     // An editor's atomic save: a new file moved into the list's
                                     // place.
                                     std::ofstream(path + ".new", std::ios::binary)
                                         << "a, 1\r\nother, 5\r\n";
                                     // The path now leads to a file with another identity,
                                     // although its name is the one that was loaded.
                                     std::filesystem::rename(path + ".new", path);
                                     return std::string("a, 1\r\nother, 5\r\n");
                                 }},
                      ChangeCase{{"Removed"},
                                 [](const std::string& path) {
                                     std::filesystem::remove(path);
                                     return std::string();
                                 }}),
    testing::casename);

// Whatever name the path gives it, the loaded list is the file that was read.
TEST_F(IpList, AChangedListIsKnownUnderAnotherName) {
    load("a, 1\r\n");
    setlogged({{"b", "2"}});
    std::ofstream(testing::state(w).iplistpath, std::ios::binary | std::ios::app) << "other, 5\r\n";
    // The link is made after the load, so the path given to Over-Write is one the load never saw.
    std::filesystem::create_symlink(testing::state(w).iplistpath, dir.file("link.txt"));
    testing::setiplistpath(w, dir.file("link.txt"));
    w.overwriteiplist();
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{changed});
    EXPECT_EQ(testing::TempDir::read(dir.file("iplist.txt")), "a, 1\r\nother, 5\r\n");
}

struct NameCase : testing::NamedCase {
    // Another name for the list iplist.txt of folder, made as needed; the test runs in folder.
    std::string (*spelt)(const std::filesystem::path& folder);
};

// Differs from the test above in that the loaded file is gone from its name, so its identity
// cannot give the match; the name has to be resolved to the same place.
class ListByAnotherName : public IpList, public ::testing::WithParamInterface<NameCase> {};

// A nightly merge put a new list in the loaded one's place (another file, so another inode):
// Over-Write to that list, under any name of it, is refused, and the merge's pair kept.
TEST_P(ListByAnotherName, IsTheLoadedListWhenChangedByAnotherProgram) {
    // The rows that give relative names need the test folder as the current one.
    const testing::WorkingFolder working(dir.path());
    // "sub/../iplist.txt" resolves only while "sub" exists, and the row with the linked folder
    // puts its link in there.
    std::filesystem::create_directory(dir.path() / "sub");
    load("a, 1\r\n");
    setlogged({{"b", "2"}});
    std::ofstream(dir.file("new.txt"), std::ios::binary) << "a, 1\r\ncron, 9\r\n";
    // The box still holds the path of the load at this point, so the new file lands on the loaded
    // list's name.
    std::filesystem::rename(dir.file("new.txt"), testing::state(w).iplistpath);
    testing::setiplistpath(w, GetParam().spelt(dir.path()));
    w.overwriteiplist();
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{changed})
        << testing::state(w).iplistpath;
    EXPECT_EQ(testing::TempDir::read(dir.file("iplist.txt")), "a, 1\r\ncron, 9\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Writer, ListByAnotherName,
    ::testing::Values(
        NameCase{{"SamePath"},
                 [](const std::filesystem::path& f) { return (f / "iplist.txt").string(); }},
        NameCase{{"Relative"},
                 [](const std::filesystem::path&) { return std::string("iplist.txt"); }},
        NameCase{{"DotSlash"},
                 [](const std::filesystem::path&) { return std::string("./iplist.txt"); }},
        NameCase{{"DotDot"},
                 [](const std::filesystem::path&) { return std::string("sub/../iplist.txt"); }},
        NameCase{{"DoubleSlash"},
                 [](const std::filesystem::path& f) { return f.string() + "//iplist.txt"; }},
        NameCase{{"Link"},
                 [](const std::filesystem::path& f) {
                     std::filesystem::create_symlink(f / "iplist.txt", f / "link.txt");
                     return std::string("link.txt");
                 }},
        NameCase{{"LinkedFolder"},
                 [](const std::filesystem::path& f) {
                     // The link leads from inside the folder back to the folder, so the path runs
                     // through "sub/up" and still ends at the same list.
                     std::filesystem::create_directory_symlink(f, f / "sub" / "up");
                     return (f / "sub" / "up" / "iplist.txt").string();
                 }}),
    testing::casename);

// A message waits on the user, who may leave it for the night: the list's lock is given back
// before it shows, so another program's merge goes ahead, and a list that was not there is not
// made for the lock.
TEST_F(IpList, NoMessageOfOverWriteShowsWhileTheListIsLocked) {
    load("a, 1\r\n");
    setlogged({{"b", "2"}});
    std::ofstream(testing::state(w).iplistpath, std::ios::binary | std::ios::app) << "cron, 9\r\n";
    // Shows that the callback ran; without it, a message that did not appear would leave the
    // checks inside unmade and the test green.
    bool checked = false;
    h.dialogs.onmessage = [&] {
        FileLock merge;
        // Asks for the lock with no wait while the message is up, so it can be had only if
        // Over-Write has already let go.
        EXPECT_EQ(merge.lock(testing::state(w).iplistpath, std::chrono::milliseconds(0)),
                  FileLock::Outcome::locked);
        checked = true;
    };
    w.overwriteiplist();
    EXPECT_TRUE(checked);
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{changed});

    // Removed since it was loaded: the refusal finds no list there, and none is made.
    std::filesystem::remove(testing::state(w).iplistpath);
    // Cleared again, or the first message would vouch for the second callback.
    checked = false;
    h.dialogs.onmessage = [&] {
        EXPECT_FALSE(std::filesystem::exists(testing::state(w).iplistpath));
        checked = true;
    };
    w.overwriteiplist();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(std::filesystem::exists(testing::state(w).iplistpath));
}

// While another program holds the list, Over-Write waits as long as it is told to, and leaves
// nothing behind.
TEST(IpListWait, OverWriteWaitsAsLongAsItIsToldForAHeldList) {
    testing::TempDir dir;
    testing::FakeControls controls;
    testing::FakeDialogs dialogs;
    // Built by hand and not by the fixture, because the wait is what is tested and has to be known
    // here; the controls are then tied to it and Form_Load is run before use.
    Workspace w(controls, dialogs, std::chrono::milliseconds(200));
    controls.workspace = &w;
    w.Form_Load();
    testing::setloggedpairs(w, {{"b", "2"}});
    FileLock other;
    // No file "held.txt" exists yet, so this also covers a lock on a list that is still to be
    // made.
    ASSERT_EQ(other.lock(dir.file("held.txt"), std::chrono::milliseconds(0)),
              FileLock::Outcome::locked);
    testing::setiplistpath(w, dir.file("held.txt"));
    const auto start = std::chrono::steady_clock::now();
    w.overwriteiplist();
    // Only the lower bound is checked, since a busy machine may take longer than 200 ms; the
    // steady clock cannot be set back in between.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{inuse});
    other.unlock();
    // Neither the list nor anything made for the lock may remain once the lock is released.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The first write changes the file after the load. The program must take its own result as the
// known state, or the second write would be refused as a change by someone else.
TEST_F(IpList, OverWriteTwiceInARowWritesBothTimes) {
    load("a, 1\r\n");
    setlogged({{"b", "2"}});
    w.overwriteiplist();
    setlogged({{"c", "3"}});
    w.overwriteiplist();
    EXPECT_TRUE(h.dialogs.messages.empty());
    EXPECT_EQ(testing::TempDir::read(testing::state(w).iplistpath), "c, 3\r\n");
}

// A list that is neither loaded nor written before is written as ever, and from then on is
// guarded as the loaded one stays; Reset forgets both.
TEST_F(IpList, AnotherListIsWrittenAndResetForgetsTheLoadedOne) {
    load("a, 1\r\n");
    // Kept because the path in the box is about to change to the second list.
    const std::string loaded = testing::state(w).iplistpath;
    std::ofstream(loaded, std::ios::binary | std::ios::app) << "other, 5\r\n";
    setlogged({{"b", "2"}});
    testing::setiplistpath(w, dir.write("second.txt", "old, 7\r\n"));
    // The second list was not loaded and is written without question, even though the loaded one
    // has changed on disk meanwhile.
    w.overwriteiplist();
    EXPECT_EQ(testing::TempDir::read(testing::state(w).iplistpath), "b, 2\r\n");
    EXPECT_TRUE(h.dialogs.messages.empty());
    // From the write on, the second list is known too, so a line added by another program must
    // block the next write to it.
    std::ofstream(testing::state(w).iplistpath, std::ios::binary | std::ios::app) << "cron, 6\r\n";
    w.overwriteiplist();
    EXPECT_EQ(testing::TempDir::read(testing::state(w).iplistpath), "b, 2\r\ncron, 6\r\n");
    // Writing another list must not have replaced what is known of the loaded one: its change is
    // still noticed, which gives the second message.
    testing::setiplistpath(w, loaded);
    w.overwriteiplist();
    EXPECT_EQ(h.dialogs.messages, (std::vector<std::string>{changed, changed}));

    h.dialogs.messages.clear();
    w.reset();
    setlogged({{"b", "2"}});
    testing::setiplistpath(w, loaded);
    // The line "other, 5" is still in the file, but after Reset there is no load to compare it
    // with, so the list is written like any unknown one.
    w.overwriteiplist();
    EXPECT_TRUE(h.dialogs.messages.empty());
    EXPECT_EQ(testing::TempDir::read(loaded), "b, 2\r\n");
}

// The Windows defaults name a drive: where there is none, no file of that name is made in the
// folder the program runs in.
TEST_F(IpList, TheDefaultPathMakesNoFileWhereThereAreNoDrives) {
    // On a system without drives, such a path is an ordinary relative file name and would be
    // created in the current folder, so that is made the empty test folder.
    const testing::WorkingFolder working(dir.path());
    w.Form_Load();
    w.loadiplist();
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{couldnotopen});
    setlogged({{"b", "2"}});
    // "c:x" has no separator after the drive, so a check that looks for "c:\\" alone would let it
    // through.
    for (const char* path : {defaultiplistpath, "c:x"}) {
        testing::setiplistpath(w, path);
        w.overwriteiplist();
    }
    // The first message is from the load, the other two from one write for each path.
    EXPECT_EQ(h.dialogs.messages, (std::vector<std::string>{couldnotopen, notwritten, notwritten}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace logutil
