/*
 * Drives the window's two path boxes with keystrokes and setText to check that they refuse to hold
 * the same path. The fixture pairs each box with the field of the window's state behind it, and
 * its typing helper reports the keystroke that raised the first message. The tests compare that
 * with an index worked out from the default paths, "c:\logs\" and "c:\logs\iplist.txt". A refusal
 * leaves "c:\" in the box being edited and the other box as it was. The Reset tests start from
 * awkward pairs of paths and expect the defaults back with no new message.
 */
#include <QLineEdit>
#include <QPushButton>

#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// Compared as a whole with the recorded message, so a change of wording, case or punctuation fails
// the tests.
constexpr const char* samepath =
    "The path for the Log File and the IP List should not be the same. Please Re-Enter.";

struct Typing {
    const char* name;
    PathBox box;
    std::string typed;   // into the emptied box, one keystroke a character
    // In "c:\logs\iplist.txt" the second backslash is keystroke 7, where the text first reads
    // "c:\logs\".
    int refusedat;       // the keystroke, from 0, on which the paths become equal; -1 for none
    std::string result;  // what the box and its field hold at the end
};

// GoogleTest finds this through the namespace of the argument, so it has to stay in the same one
// as the struct.
void PrintTo(const Typing& value, std::ostream* out) {
    *out << value.name;
}

// The window's two path boxes and their fields, typed into key by key.
class PathBoxTest : public WindowTest {
protected:
    QLineEdit* box(PathBox which) {
        return control<QLineEdit>(which == PathBox::logfilepathwindow ? "logfilepathwindow"
                                                                      : "iplistpathwindow");
    }
    std::string field(PathBox which) const {
        return which == PathBox::logfilepathwindow ? state(window).logfilepath
                                                   : state(window).iplistpath;
    }
    static PathBox otherof(PathBox which) {
        return which == PathBox::logfilepathwindow ? PathBox::iplistpathwindow
                                                   : PathBox::logfilepathwindow;
    }
    // Selects the whole text and deletes it: one change, to the empty text.
    void empty(PathBox which) {
        // Erasing key by key could pass through the other box's path and raise a message, as
        // "c:\logs\iplist.txt" does at "c:\logs\".
        QTest::keyClick(box(which), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box(which), Qt::Key_Delete);
        // A failure here returns from this helper alone; the calling test goes on.
        ASSERT_EQ(box(which)->text(), "");
    }
    // Types the text a key at a time; returns the keystroke on which the first message came.
    int type(PathBox which, const std::string& text) {
        int refusedat = -1;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t before = dialogs.messages.size();
            // After a refusal the remaining characters follow the "c:\" it left, so "iplist.txt"
            // ends as "c:\iplist.txt".
            QTest::keyClick(box(which), text[i]);
            // Only the first refusal sets the index; a later one still shows in dialogs.messages.
            if (dialogs.messages.size() > before && refusedat < 0) {
                refusedat = static_cast<int>(i);
                EXPECT_EQ(box(which)->text(), "c:\\") << "on the refused keystroke";
                EXPECT_EQ(field(which), "c:\\") << "on the refused keystroke";
            }
        }
        return refusedat;
    }
};

// WithParamInterface adds the parameter alone, since PathBoxTest already brings the GoogleTest
// base class.
class TypingTest : public PathBoxTest, public ::testing::WithParamInterface<Typing> {};

TEST_P(TypingTest, RunsOnEveryKeystrokeAndRefusesAPathEqualToTheOtherOne) {
    const Typing& typing = GetParam();
    const PathBox other = otherof(typing.box);
    // Read before the first key, to show at the end that a refusal leaves the other box and its
    // field alone.
    const std::string otherpath = field(other);
    empty(typing.box);
    EXPECT_EQ(field(typing.box), "");

    EXPECT_EQ(type(typing.box, typing.typed), typing.refusedat);

    const std::vector<std::string> expected =
        typing.refusedat < 0 ? std::vector<std::string>{} : std::vector<std::string>{samepath};
    EXPECT_EQ(dialogs.messages, expected);
    EXPECT_EQ(box(typing.box)->text().toStdString(), typing.result);
    EXPECT_EQ(field(typing.box), typing.result);
    EXPECT_EQ(field(other), otherpath);
    EXPECT_EQ(box(other)->text().toStdString(), otherpath);
}

// "C:\LOGS\" differs from "c:\logs\" in case alone and is accepted, so the comparison is exact.
// The path typed into the log box has 18 characters and matches on the last, keystroke 17, so
// nothing follows the "c:\" left there.
INSTANTIATE_TEST_SUITE_P(
    Typed, TypingTest,
    ::testing::Values(Typing{"IpListPathRetypedIsRefusedWhenItReadsTheLogPath",
                             PathBox::iplistpathwindow, "c:\\logs\\iplist.txt", 7,
                             "c:\\iplist.txt"},
                      Typing{"LogPathInCapitalsIsAcceptedInTheIpListBox", PathBox::iplistpathwindow,
                             "C:\\LOGS\\", -1, "C:\\LOGS\\"},
                      Typing{"IpListPathTypedIntoTheLogBoxIsRefused", PathBox::logfilepathwindow,
                             "c:\\logs\\iplist.txt", 17, "c:\\"},
                      Typing{"OtherPathIsAccepted", PathBox::logfilepathwindow,
                             "/srv/q2/server.log", -1, "/srv/q2/server.log"}),
    [](const ::testing::TestParamInfo<Typing>& info) { return std::string(info.param.name); });

TEST_F(PathBoxTest, DeletingTheIpListPathAKeyAtATimeIsRefusedWhenItReadsTheLogPath) {
    QLineEdit* iplist = box(PathBox::iplistpathwindow);
    QTest::keyClick(iplist, Qt::Key_End);
    std::vector<std::string> seen;
    // The bound ends the loop if a refusal keeps refilling the box.
    while (!iplist->text().isEmpty() && seen.size() < 32) {
        QTest::keyClick(iplist, Qt::Key_Backspace);
        seen.push_back(iplist->text().toStdString());
    }
    // Ten keys take "c:\logs\iplist.txt" down to "c:\logs\", refused at once; three more
    // empty the box.
    EXPECT_EQ(seen.size(), 13U);
    // The size check above does not stop the test, so at() throws on a short list where an index
    // would read past its end.
    EXPECT_EQ(seen.at(9), "c:\\");
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{samepath});
    EXPECT_EQ(state(window).iplistpath, "");
    EXPECT_EQ(state(window).logfilepath, "c:\\logs\\");
}

TEST_F(PathBoxTest, ARefusalToThePathAlreadyRefusedEndsAfterOneMessage) {
    empty(PathBox::logfilepathwindow);
    // This refusal leaves "c:\" in the log box, the path the other box is about to run into.
    EXPECT_EQ(type(PathBox::logfilepathwindow, "c:\\logs\\iplist.txt"), 17);
    empty(PathBox::iplistpathwindow);
    // The box already reads "c:\" when the check writes "c:\" back, so that write changes
    // nothing and raises no second check.
    EXPECT_EQ(type(PathBox::iplistpathwindow, "c:\\"), 2);
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{samepath, samepath}));
    EXPECT_EQ(box(PathBox::iplistpathwindow)->text(), "c:\\");
    EXPECT_EQ(state(window).iplistpath, "c:\\");
    EXPECT_EQ(state(window).logfilepath, "c:\\");
}

struct Held {
    const char* name;
    std::vector<std::pair<PathBox, std::string>> writes;  // made in this order before Reset
};

void PrintTo(const Held& value, std::ostream* out) {
    *out << value.name;
}

class ResetTest : public PathBoxTest, public ::testing::WithParamInterface<Held> {};

TEST_P(ResetTest, ResetWritesTheDefaultPathsWithNoMessage) {
    for (const auto& [which, text] : GetParam().writes) {
        // One change for each write, so no half-typed path is checked on the way.
        box(which)->setText(QString::fromStdString(text));
    }
    // Counted after the writes, since those of BothRefused raise messages of their own.
    const std::size_t before = dialogs.messages.size();
    click("resetbutton");
    EXPECT_EQ(dialogs.messages.size(), before);
    EXPECT_EQ(box(PathBox::logfilepathwindow)->text(), "c:\\logs\\");
    EXPECT_EQ(box(PathBox::iplistpathwindow)->text(), "c:\\logs\\iplist.txt");
    EXPECT_EQ(state(window).logfilepath, "c:\\logs\\");
    EXPECT_EQ(state(window).iplistpath, "c:\\logs\\iplist.txt");
}

// Swapped first parks "x" in the IP list box so that the log box can take that box's default. Each
// box then holds the other's default, so whichever one Reset writes first meets its own new path
// in the other. BothRefused ends with "c:\" in both boxes.
INSTANTIATE_TEST_SUITE_P(
    Before, ResetTest,
    ::testing::Values(Held{"Defaults", {}},
                      Held{"Swapped",
                           {{PathBox::iplistpathwindow, "x"},
                            {PathBox::logfilepathwindow, "c:\\logs\\iplist.txt"},
                            {PathBox::iplistpathwindow, "c:\\logs\\"}}},
                      Held{"BothRefused",
                           {{PathBox::logfilepathwindow, "c:\\logs\\iplist.txt"},
                            {PathBox::iplistpathwindow, "c:\\"}}},
                      Held{"Empty",
                           {{PathBox::logfilepathwindow, ""}, {PathBox::iplistpathwindow, ""}}}),
    [](const ::testing::TestParamInfo<Held>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace logutil::testing
