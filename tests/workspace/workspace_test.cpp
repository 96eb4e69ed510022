#include <gtest/gtest.h>

#include "support/fakes.hpp"
#include "support/openfiles.hpp"
#include "support/pairs.hpp"
#include "support/tempdir.hpp"
#include "support/workspace.hpp"

namespace logutil {
namespace {

using testing::connectline;

constexpr const char* samepath =
    "The path for the Log File and the IP List should not be the same. Please Re-Enter.";

// Compared as a whole with enabledbuttons(), so the order here counts too.
const std::vector<Button> alwaysenabled{Button::logopenbutton, Button::listopenbutton,
                                        Button::resetbutton, Button::exitbutton};

TEST(Workspace, StartsWithTheDefaults) {
    testing::Harness h;
    const Workspace& w = h.workspace;
    EXPECT_EQ(testing::state(w).logfilepath, "c:\\logs\\");
    EXPECT_EQ(testing::state(w).iplistpath, "c:\\logs\\iplist.txt");
    EXPECT_EQ(testing::state(w).loggedcount, 0);
    EXPECT_EQ(testing::state(w).listcount, 0);
    EXPECT_EQ(
        testing::state(w).resetting + testing::state(w).listloaded + testing::state(w).logloaded,
        0);
    EXPECT_TRUE(testing::state(w).loggedaliases.empty() && testing::state(w).loggedips.empty());
    EXPECT_TRUE(testing::state(w).listaliases.empty() && testing::state(w).listips.empty());
}

TEST(Workspace, DisplayEndsEveryLineWithCrLfAndShowsNoSpareSlot) {
    testing::Harness h;
    Workspace& w = h.workspace;
    testing::WorkspaceAccess::setlogged(w, {{"a", "b", "c", ""}, {"1", "2", "3", ""}, 3});
    w.displayloggedvalues();
    EXPECT_EQ(h.controls.writes,
              (std::vector<std::string>{"aliaswindow=a\r\nb\r\nc\r\n", "ipwindow=1\r\n2\r\n3\r\n",
                                        "indicator=Values from Server Log"}));

    testing::WorkspaceAccess::setlist(w, {{"x", "spare"}, {"9", "spare"}, 1});
    w.displayiplist();
    EXPECT_EQ(h.controls.lists[ListBox::aliaswindow], "x\r\n");
    EXPECT_EQ(h.controls.lists[ListBox::ipwindow], "9\r\n");
    EXPECT_EQ(h.controls.indicator, "Values from IP List");
}

TEST(Workspace, DisplayOfNothingEmptiesBothBoxes) {
    testing::Harness h;
    h.controls.lists[ListBox::aliaswindow] = "old";
    h.workspace.displayloggedvalues();
    EXPECT_EQ(h.controls.lists[ListBox::aliaswindow], "");
    EXPECT_EQ(h.controls.lists[ListBox::ipwindow], "");
    EXPECT_EQ(h.controls.indicator, "Values from Server Log");
    h.workspace.displayiplist();
    EXPECT_EQ(h.controls.indicator, "Values from IP List");
}

TEST(Workspace, ResetReturnsToTheStateAtStartWithoutAMessage) {
    testing::TempDir dir;
    testing::Harness h;
    Workspace& w = h.workspace;
    h.controls.clear(PathBox::logfilepathwindow);
    h.controls.type(PathBox::logfilepathwindow, dir.write("log", connectline("a", "1") + "\n"));
    w.loadlogfile();
    testing::WorkspaceAccess::setlist(w, {{"x", ""}, {"9", ""}, 1});
    testing::WorkspaceAccess::setlistloaded(w, 1);
    for (const Button b :
         {Button::displaylist, Button::searchbutton, Button::writebutton, Button::Combinebutton}) {
        h.controls.enabled[b] = true;
    }
    h.controls.writes.clear();

    w.reset();

    EXPECT_TRUE(h.dialogs.messages.empty());
    EXPECT_EQ(h.controls.writes,
              (std::vector<std::string>{
                  "aliaswindow=", "ipwindow=", "indicator=", "logfilepathwindow=c:\\logs\\",
                  "iplistpathwindow=c:\\logs\\iplist.txt", "displaylogval off", "writebutton off",
                  "Combinebutton off", "searchbutton off", "displaylist off"}));
    EXPECT_EQ(testing::state(w).logfilepath, "c:\\logs\\");
    EXPECT_EQ(testing::state(w).iplistpath, "c:\\logs\\iplist.txt");
    EXPECT_EQ(testing::state(w).loggedcount + testing::state(w).listcount, 0);
    EXPECT_EQ(
        testing::state(w).resetting + testing::state(w).listloaded + testing::state(w).logloaded,
        0);
    EXPECT_TRUE(testing::state(w).loggedaliases.empty() && testing::state(w).loggedips.empty() &&
                testing::state(w).listaliases.empty() && testing::state(w).listips.empty());
    EXPECT_EQ(h.controls.enabledbuttons(), alwaysenabled);
    EXPECT_TRUE(testing::nofileopenunder(dir.path()));
}

TEST(Workspace, ResetWritesTheDefaultsEvenWhenAPathBoxHoldsTheOtherPath) {
    testing::Harness h;
    // The IP list box reads the default log path: Reset writes the log box first, which then
    // equals the IP list path, yet no message may come while Reset writes.
    h.controls.clear(PathBox::logfilepathwindow);
    h.controls.type(PathBox::logfilepathwindow, "c:\\logs\\iplist");
    h.controls.clear(PathBox::iplistpathwindow);
    h.controls.type(PathBox::iplistpathwindow, "c:\\logs\\");
    h.dialogs.messages.clear();
    h.workspace.reset();
    EXPECT_TRUE(h.dialogs.messages.empty());
    EXPECT_EQ(h.controls.paths[PathBox::logfilepathwindow], "c:\\logs\\");
    EXPECT_EQ(h.controls.paths[PathBox::iplistpathwindow], "c:\\logs\\iplist.txt");
    EXPECT_EQ(testing::state(h.workspace).logfilepath, "c:\\logs\\");
    EXPECT_EQ(testing::state(h.workspace).iplistpath, "c:\\logs\\iplist.txt");
}

TEST(PathCheck, RefusesThePathOfTheOtherBoxOnTheKeystrokeThatMakesItEqual) {
    testing::Harness h;
    h.controls.clear(PathBox::iplistpathwindow);
    // Typing the default IP list path again passes through "c:\logs\", the log file path.
    h.controls.type(PathBox::iplistpathwindow, "c:\\logs\\");
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{samepath});
    EXPECT_EQ(h.controls.paths[PathBox::iplistpathwindow], "c:\\");
    EXPECT_EQ(testing::state(h.workspace).iplistpath, "c:\\");
    EXPECT_EQ(testing::state(h.workspace).logfilepath, "c:\\logs\\");
}

TEST(PathCheck, RefusesTheIpListPathTypedIntoTheLogBox) {
    testing::Harness h;
    h.controls.clear(PathBox::logfilepathwindow);
    h.controls.type(PathBox::logfilepathwindow, "c:\\logs\\iplist.txt");
    // The refusal comes on the last keystroke; the box then reads "c:\" and typing went on.
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{samepath});
    EXPECT_EQ(testing::state(h.workspace).logfilepath, "c:\\");
    EXPECT_EQ(h.controls.paths[PathBox::logfilepathwindow], "c:\\");
    EXPECT_EQ(testing::state(h.workspace).iplistpath, "c:\\logs\\iplist.txt");
}

TEST(PathCheck, AcceptsTheSamePathInOtherLetterCase) {
    testing::Harness h;
    h.controls.clear(PathBox::iplistpathwindow);
    h.controls.type(PathBox::iplistpathwindow, "C:\\LOGS\\");
    EXPECT_TRUE(h.dialogs.messages.empty());
    EXPECT_EQ(testing::state(h.workspace).iplistpath, "C:\\LOGS\\");
}

TEST(PathCheck, RefusingTheRefusedPathItselfEndsAfterOneMessage) {
    testing::Harness h;
    h.controls.clear(PathBox::iplistpathwindow);
    h.controls.type(PathBox::iplistpathwindow, "c:\\logs\\");  // now "c:\"
    h.controls.clear(PathBox::logfilepathwindow);
    h.dialogs.messages.clear();
    h.controls.type(PathBox::logfilepathwindow, "c:\\");
    EXPECT_EQ(h.dialogs.messages, std::vector<std::string>{samepath});
    EXPECT_EQ(testing::state(h.workspace).logfilepath, "c:\\");
    EXPECT_EQ(h.controls.paths[PathBox::logfilepathwindow], "c:\\");
}

TEST(Workspace, ExitEndsTheProgramAndLeavesNoFileOpen) {
    testing::TempDir dir;
    testing::Harness h;
    testing::setlogfilepath(h.workspace, dir.write("f", testing::connectline("a", "1") + "\r\n"));
    h.workspace.loadlogfile();
    h.workspace.exit();
    EXPECT_TRUE(h.controls.ended);
    EXPECT_TRUE(testing::nofileopenunder(dir.path()));
    EXPECT_TRUE(h.dialogs.messages.empty());
}

}  // namespace
}  // namespace logutil
