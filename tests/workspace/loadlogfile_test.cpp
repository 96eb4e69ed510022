#include <gtest/gtest.h>

#include "pairs/sortpairs.hpp"
#include "support/cases.hpp"
#include "support/openfiles.hpp"
#include "support/reference.hpp"

#include <optional>
#include <random>

#include "files/logline.hpp"

#include "support/fakes.hpp"
#include "support/pairs.hpp"
#include "support/privileges.hpp"
#include "support/tempdir.hpp"
#include "support/workspace.hpp"

namespace logutil {
namespace {

using testing::connectline;
using testing::loggedpairs;
using testing::Pairs;

// The pair of a server log line that records a player connecting, or nothing for any other line:
// a line read whole, where the log reader finds the marker as it streams past.
std::optional<ConnectionPair> parseconnectionline(std::string_view line) {
    // A line this short has no room for the marker at or after aliasstart. Only length and marker
    // are tested here; any further test of the line is left to the two-argument overload.
    if (line.size() < aliasstart + connectionmarker.size()) {
        return std::nullopt;
    }
    // The search begins at aliasstart, so a marker earlier in the line is ignored, and the first
    // one from there on decides where the alias ends.
    const std::size_t marker = line.find(connectionmarker, aliasstart);
    if (marker == std::string_view::npos) {
        return std::nullopt;
    }
    // The qualification is needed: inside this unnamed namespace the plain name finds the
    // one-argument function above, which hides the two-argument one.
    return logutil::parseconnectionline(line, marker);
}

// The three refusal messages are compared in full, so a change of wording in the loader has to be
// made here too.
constexpr const char* incomplete =
    "The Path you have entered for the Log File is incomplete, Please Re-Enter.";
constexpr const char* emptyfile =
    "The Log File you have specified is empty, Please enter a different path, and retry.";
constexpr const char* couldnotopen =
    "The Log File you have specified could not be opened, Please enter a different path, and "
    "retry.";

class LogReader : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::Harness h;
    Workspace& w = h.workspace;

    void load(const std::string& bytes) {
        testing::setlogfilepath(w, dir.write("server.log", bytes));
        w.loadlogfile();
    }
};

TEST_F(LogReader, ReadsTheExampleLog) {
    load(
        "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n"
        "[21:03:41] Server: (Big Wren connected from 198.51.100.4)\r\n"
        "[21:04:12] Server: (map changed)\r\n"
        "[21:05:30] (Sparrow connected from 192.0.2.17)\r\n"
        "[21:06:02] Server: (Sparrow connected from 192.0.2.17)\r\n");
    EXPECT_EQ(loggedpairs(w), (Pairs{{"Big Wren", "198.51.100.4"}, {"Sparrow", "192.0.2.17"}}));
    EXPECT_EQ(testing::state(w).loggedaliases.size(), 3u);
    EXPECT_EQ(testing::state(w).logloaded, 1);
    EXPECT_TRUE(h.dialogs.messages.empty());
    EXPECT_EQ(h.controls.writes,
              (std::vector<std::string>{"indicator=Opening File Please Wait..", "displaylogval on",
                                        "indicator=Log File Loaded", "indicator=Log File Sorted",
                                        "indicator=Duplicate Log Values Removed"}));
    EXPECT_TRUE(testing::nofileopenunder(dir.path()));
}

struct LineCase : testing::NamedCase {
    std::string line;
    // Without a value, the line must add nothing to the list; that differs from a pair of empty
    // strings.
    std::optional<std::pair<std::string, std::string>> pair;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class LogLine : public LogReader, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LogLine, YieldsThePairOfAConnectionLineOnly) {
    const LineCase& c = GetParam();
    load(c.line + "\r\n");
    const Pairs expected = c.pair ? Pairs{*c.pair} : Pairs{};
    EXPECT_EQ(loggedpairs(w), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Format, LogLine,
    ::testing::Values(
        LineCase{{"Accepted"}, connectline("Sparrow", "192.0.2.17"), {{"Sparrow", "192.0.2.17"}}},
        LineCase{{"ShorterThanTwentyCharacters"}, "(a connected from 1)", std::nullopt},
        LineCase{{"TwentiethCharacterNotParenthesis"},
                 "[21:05:30] Server: x(Sparrow connected from 1.2.3.4)",
                 std::nullopt},
        LineCase{{"MarkerMissing"}, "[21:04:12] Server: (map changed)", std::nullopt},
        LineCase{{"MarkerWithCapitalC"},
                 "[21:03:09] Server: (Sparrow Connected from 1.2.3.4)",
                 std::nullopt},
        LineCase{{"MarkerWithoutLeadingBlank"},
                 "[21:03:09] Server: (Sparrowconnected from 1.2.3.4)",
                 std::nullopt},
        LineCase{{"MarkerOnlyBeforePosition21"}, "[ connected from xx(nothing here)", std::nullopt},
        LineCase{{"MarkerBeforeAndAfterPosition21"},
                 "[ connected from xx(Jay connected from 10.0.0.1)",
                 {{"Jay", "10.0.0.1"}}},
        LineCase{{"AliasWithBlanksAndParentheses"},
                 connectline("(Big) Wren", "1.2.3.4"),
                 {{"(Big) Wren", "1.2.3.4"}}},
        LineCase{{"AliasHoldingTheMarkerIsCutThere"},
                 connectline("A connected from B", "1.2.3.4"),
                 {{"A", "B connected from 1.2.3.4"}}},
        LineCase{{"EmptyAlias"}, connectline("", "1.2.3.4"), {{"", "1.2.3.4"}}},
        LineCase{{"CharacterAfterMarkerDropped"},
                 "[21:03:09] Server: (Kit connected from_9.9.9.9)",
                 {{"Kit", "9.9.9.9"}}},
        LineCase{{"LastCharacterDropped"},
                 "[21:03:09] Server: (Kit connected from 9.9.9.9",
                 {{"Kit", "9.9.9."}}},
        LineCase{
            {"EndsThreeAfterMarker"}, "[21:03:09] Server: (Kit connected from x)", {{"Kit", "x"}}},
        LineCase{{"EndsTwoAfterMarker"}, "[21:03:09] Server: (Kit connected from x", {{"Kit", ""}}},
        LineCase{{"EndsOneAfterMarker"}, "[21:03:09] Server: (Kit connected from ", {{"Kit", ""}}},
        LineCase{{"EndsAtMarker"}, "[21:03:09] Server: (Kit connected from", {{"Kit", ""}}},
        LineCase{{"HighBitAndNulBytesAreOrdinary"},
                 connectline(std::string("J\xe9r\0me", 6), "1.2.3.4"),
                 {{std::string("J\xe9r\0me", 6), "1.2.3.4"}}}),
    testing::casename);

TEST_F(LogReader, EveryKindOfLineEndEndsALine) {
    const std::string a = connectline("a", "1.1.1.1");
    const std::string b = connectline("b", "2.2.2.2");
    const std::string c = connectline("c", "3.3.3.3");
    const Pairs all{{"a", "1.1.1.1"}, {"b", "2.2.2.2"}, {"c", "3.3.3.3"}};
    // The third log mixes all three kinds of line end, so a reader that settles on one kind from
    // the first line would fail here.
    for (const std::string& bytes : {a + "\n" + b + "\n" + c + "\n", a + "\r" + b + "\r" + c + "\r",
                                     a + "\r\n" + b + "\n" + c + "\r"}) {
        load(bytes);
        EXPECT_EQ(loggedpairs(w), all);
    }
}

struct LineEndsCase : testing::NamedCase {
    std::string bytes;
};

class LogOfLineEnds : public LogReader, public ::testing::WithParamInterface<LineEndsCase> {};

// Such a log is not empty: it is read, holds no connection, and replaces the earlier pairs.
TEST_P(LogOfLineEnds, IsReadAsALogWithoutConnections) {
    load(connectline("earlier", "1.1.1.1") + "\r\n");
    load(GetParam().bytes);
    EXPECT_TRUE(h.dialogs.messages.empty());
    EXPECT_EQ(testing::state(w).logloaded, 1);
    EXPECT_EQ(testing::state(w).loggedcount, 0);
    EXPECT_EQ(testing::state(w).loggedaliases, StringSequence{""});
    EXPECT_EQ(testing::state(w).loggedips, StringSequence{""});
    EXPECT_EQ(h.controls.indicator, "Duplicate Log Values Removed");
}

INSTANTIATE_TEST_SUITE_P(Hostile, LogOfLineEnds,
                         ::testing::Values(LineEndsCase{{"CrLf"}, "\r\n\r\n\r\n"},
                                           LineEndsCase{{"LoneCr"}, "\r\r\r"},
                                           LineEndsCase{{"LoneLf"}, "\n\n\n"},
                                           LineEndsCase{{"Mixed"}, "\n\r\r\n\r\n\r"}),
                         testing::casename);

// "Zed" comes before "apple" because the code of Z, 90, is below that of a, 97. The pair of
// "apple" and "1" occurs twice and is kept once, while "10" makes a different pair.
TEST_F(LogReader, SortsByCharacterCodeAndKeepsOneAliasWithTwoAddresses) {
    load(connectline("apple", "1") + "\n" + connectline("Zed", "2") + "\n" +
         connectline("apple", "10") + "\n" + connectline("apple", "1") + "\n");
    EXPECT_EQ(loggedpairs(w), (Pairs{{"Zed", "2"}, {"apple", "1"}, {"apple", "10"}}));
}

// An empty alias with an empty address is one pair like any other, but duplicate removal keeps
// none when it stands alone.
TEST_F(LogReader, DropsAnEmptyPairOnlyWhenItStandsAlone) {
    const std::string empty = "[21:03:09] Server: ( connected from x";
    load(empty + "\r\n" + empty + "\r\n");
    EXPECT_EQ(testing::state(w).loggedcount, 0);
    EXPECT_EQ(testing::state(w).loggedaliases, StringSequence{""});
    EXPECT_EQ(testing::state(w).loggedips, StringSequence{""});
    load(empty + "\r\n" + connectline("b", "2") + "\r\n" + empty + "\r\n");
    EXPECT_EQ(loggedpairs(w), (Pairs{{"", ""}, {"b", "2"}}));
    EXPECT_EQ(testing::state(w).loggedaliases.size(), 3u);
}

// The reader looks only at lines that hold the marker and drops repeats as it reads; what it
// leaves must be what reading every line, sorting by alias and removing duplicates leaves, for
// logs big enough to fill many blocks of the reader.
TEST_F(LogReader, GivesWhatReadingEveryLineSortingAndRemovingDuplicatesGives) {
    std::mt19937 random(23);
    const std::vector<std::string> aliases{
        "",  "a", "A", "Big Wren", "abcdefghijklmnopqrstuvwxyz", "J\xe9r", "x connected from y",
        "(("};
    const std::vector<std::string> addresses{"", "1.2.3.4", "10.0.0.1", "9.1", "x"};
    const std::vector<std::string> ends{"\r\n", "\n", "\r"};
    for (int round = 0; round < 8; ++round) {
        std::string bytes;
        const std::size_t size = round < 4 ? 2000 : 400000;
        while (bytes.size() < size) {
            const std::string& alias = aliases[random() % aliases.size()];
            const std::string& address = addresses[random() % addresses.size()];
            switch (random() % 6) {
                case 0:
                    bytes += connectline(alias, address);
                    break;
                case 1:  // the marker, but not with "(" as the 20th character
                    bytes += "[21:03:09] (" + alias + " connected from " + address + ")";
                    break;
                case 2:  // the line ends right after the marker, or one character later
                    bytes += "[21:03:09] Server: (" + alias + " connected from" +
                             std::string(random() % 2, ' ');
                    break;
                default:
                    bytes += "[21:03:09] " + alias + " was railed by " + address;
            }
            bytes += ends[random() % ends.size()];
        }

        testing::ReferenceValues r;
        for (const std::string& line : testing::referencelines(bytes)) {
            if (const auto pair = parseconnectionline(line)) {
                r.loggedaliases.push_back(pair->alias);
                r.loggedips.push_back(pair->address);
            }
        }
        r.loggedcount = slotcount(r.loggedaliases);
        sortpairs(r.loggedaliases, 0, r.loggedcount - 1, r.loggedips);
        testing::removeduplicates(r, r.loggedaliases, r.loggedips, r.loggedcount);

        load(bytes);
        ASSERT_EQ(loggedpairs(w), loggedpairs(r)) << "round " << round;
        ASSERT_EQ(testing::state(w).loggedaliases.size(), r.loggedaliases.size());
        ASSERT_TRUE(testing::state(w).loggedaliases.back().empty() &&
                    testing::state(w).loggedips.back().empty());
    }
}

TEST_F(LogReader, LogWithoutConnectionsGivesAnEmptyList) {
    load("[21:04:12] Server: (map changed)\r\nhello\r\n");
    EXPECT_EQ(testing::state(w).loggedcount, 0);
    EXPECT_EQ(testing::state(w).loggedaliases, StringSequence{""});
    EXPECT_EQ(testing::state(w).loggedips, StringSequence{""});
    EXPECT_EQ(testing::state(w).logloaded, 1);
    EXPECT_TRUE(h.controls.enabled[Button::displaylogval]);
    EXPECT_EQ(h.controls.indicator, "Duplicate Log Values Removed");
}

TEST_F(LogReader, SecondLogReplacesTheFirst) {
    load(connectline("a", "1") + "\n" + connectline("b", "2") + "\n");
    load(connectline("c", "3") + "\n");
    EXPECT_EQ(loggedpairs(w), (Pairs{{"c", "3"}}));
    EXPECT_EQ(testing::state(w).loggedaliases.size(), 2u);
}

struct RefusalCase : testing::NamedCase {
    std::string path;  // relative to the test folder unless it starts with '!'
    const char* message;
    // The last status line shows how far the load came. A path refused by the check leaves the
    // text of the earlier load, while a later failure leaves the opening notice.
    const char* indicator;
};

class LogRefusal : public LogReader, public ::testing::WithParamInterface<RefusalCase> {};

// A refused load leaves the earlier pairs and buttons, clears logloaded, and leaves no file open.
TEST_P(LogRefusal, ShowsOneMessageAndKeepsTheEarlierLoad) {
    const RefusalCase& c = GetParam();
    load(connectline("kept", "1.1.1.1") + "\r\n");
    dir.write("empty.log", "");
    std::filesystem::create_directory(dir.path() / "folder");
    h.controls.writes.clear();

    testing::setlogfilepath(w, c.path.rfind('!', 0) == 0 ? c.path.substr(1) : dir.file(c.path));
    w.loadlogfile();

    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(testing::state(w).logloaded, 0);
    EXPECT_EQ(loggedpairs(w), (Pairs{{"kept", "1.1.1.1"}}));
    EXPECT_TRUE(h.controls.enabled[Button::displaylogval]);
    EXPECT_EQ(h.controls.indicator, c.indicator);
    EXPECT_TRUE(testing::nofileopenunder(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LogRefusal,
    ::testing::Values(
        RefusalCase{{"EmptyPath"}, "!", incomplete, "Duplicate Log Values Removed"},
        RefusalCase{{"RefusedPath"}, "!c:\\", incomplete, "Duplicate Log Values Removed"},
        RefusalCase{{"CapitalDriveLetterPassesTheCheck"},
                    "!C:\\",
                    couldnotopen,
                    "Opening File Please Wait.."},
        RefusalCase{{"EmptyFile"}, "empty.log", emptyfile, "Opening File Please Wait.."},
        RefusalCase{{"MissingFile"}, "missing.log", couldnotopen, "Opening File Please Wait.."},
        RefusalCase{
            {"MissingFolder"}, "nowhere/server.log", couldnotopen, "Opening File Please Wait.."},
        RefusalCase{{"Folder"}, "folder", couldnotopen, "Opening File Please Wait.."}),
    testing::casename);

#if defined(__unix__)
// Run without root rights in a child, so that the missing read permission binds.
TEST_F(LogReader, LogWithoutReadAccessIsRefusedAndKeepsTheEarlierLoad) {
    load(connectline("kept", "1.1.1.1") + "\r\n");
    const std::string path = dir.write("locked.log", connectline("new", "2.2.2.2") + "\r\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_write);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    testing::setlogfilepath(w, path);
    EXPECT_EXIT(testing::exitwithoutroot([&] {
                    w.loadlogfile();
                    const bool refused =
                        h.dialogs.messages == std::vector<std::string>{couldnotopen} &&
                        testing::state(w).logloaded == 0 &&
                        loggedpairs(w) == (Pairs{{"kept", "1.1.1.1"}}) &&
                        h.controls.indicator == "Opening File Please Wait.." &&
                        testing::nofileopenunder(dir.path());
                    return refused;
                }),
                ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace logutil
