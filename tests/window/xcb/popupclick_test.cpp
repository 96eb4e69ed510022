/*
 * Drives the program's window with a real X pointer and real X keys, sent by xdotool, while a
 * completion list or a popup menu is involved, and checks where they end up. The fixture skips
 * without a display; otherwise it writes two files and shows and activates the window before a
 * test body runs. openlist then opens the completion list that the click tests work against, while
 * the menu tests load a list of pairs and inspect the menu from a timer. What xdotool sends
 * arrives through the event loop, so the checks wait for a result before they read it.
 */
#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <optional>

#include "support/cases.hpp"
#include "support/tempdir.hpp"
#include "window/listboxview.hpp"
#include "window/windowtest.hpp"
#include "window/xcb/pointer.hpp"

namespace logutil::testing {
namespace {

// The program's window on the X display, with a folder of files to complete names from.
class DesktopTest : public ::testing::Test {
protected:
    // Declared before window, which is built with it, so it outlives the window when the members
    // are destroyed in reverse order.
    FakeDialogs dialogs;
    // Empty until SetUp has seen a display: without one main creates no QApplication, and a
    // QWidget cannot be constructed then.
    std::optional<Main> window;
    TempDir folder;

    void SetUp() override {
        if (!nodisplay.empty()) {
            // A skip in SetUp also keeps the test body from running, so no body meets the empty
            // window.
            GTEST_SKIP() << nodisplay;
        }
        folder.write("server.log", "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n");
        folder.write("iplist.txt", "Sparrow, 192.0.2.17\r\n");
        window.emplace(dialogs);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&*window));
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // focus checks below depend on this wait.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&*window));
    }

    template <typename Kind = QWidget>
    Kind* control(const char* name) const {
        return testing::control<Kind>(*window, name);
    }

    QString native(const char* name) const {
        return QDir::toNativeSeparators(QString::fromStdString(folder.file(name)));
    }

    // Types the start of a name into the box until the list offers the names for it.
    QAbstractItemView* openlist(const char* box, const char* typed) {
        auto* edit = control<QLineEdit>(box);
        edit->setFocus();
        // The folder is set in one step and the name alone is typed, because a line edit's
        // completer answers to typing and not to setText.
        edit->setText(native(""));
        QTest::keyClicks(edit, QString::fromLatin1(typed));
        QAbstractItemView* list = edit->completer()->popup();
        // An ASSERT cannot stand in a function that returns a value, so a list that stays closed
        // is recorded here and returned all the same.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); })) << "no list opened";
        return list;
    }
};

struct Target : NamedCase {
    const char* box;      // the path box typed into
    const char* control;  // the control clicked while the list is open
    const char* after;    // the box's text then, when the click changes it
};

class ClickWhileListOpenTest : public DesktopTest, public ::testing::WithParamInterface<Target> {};

TEST_P(ClickWhileListOpenTest, FirstClickReachesTheControlAndClosesTheList) {
    const Target& row = GetParam();
    QAbstractItemView* list = openlist(row.box, "server.lo");
    ASSERT_TRUE(list->isVisible());
    // Taken as a plain QWidget, since the last row clicks a path box and not a button.
    QWidget* target = control(row.control);
    // Stays empty when the target is no button; the count of clicks is then left out below.
    std::optional<QSignalSpy> clicks;
    if (auto* button = qobject_cast<QAbstractButton*>(target)) {
        clicks.emplace(button, &QAbstractButton::clicked);
    }

    // A fatal failure inside a helper ends the helper alone; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(clickwithpointer(target));

    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == target; }))
        << "the focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("nothing"));
    if (clicks) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks->count() == 1; }))
            << "clicked " << clicks->count() << " times";
    }
    EXPECT_FALSE(list->isVisible());
    // Where no text is given, the box must keep exactly what was typed: "server.lo" must not turn
    // into the offered "server.log" because the list closed.
    EXPECT_EQ(control<QLineEdit>(row.box)->text(),
              row.after != nullptr ? QString::fromLatin1(row.after) : native("server.lo"));
}

// Reset is the one row with a text of its own, because that button puts the default path back into
// the box. The other four clicks leave the typed name standing.
INSTANTIATE_TEST_SUITE_P(
    Controls, ClickWhileListOpenTest,
    ::testing::Values(Target{{"LoadLogFile"}, "logfilepathwindow", "logopenbutton", nullptr},
                      Target{{"LoadIpList"}, "iplistpathwindow", "listopenbutton", nullptr},
                      Target{{"Reset"}, "iplistpathwindow", "resetbutton", "c:\\logs\\iplist.txt"},
                      Target{{"Option2"}, "logfilepathwindow", "Option2", nullptr},
                      Target{
                          {"TheOtherPathBox"}, "logfilepathwindow", "iplistpathwindow", nullptr}),
    casename);

TEST_F(DesktopTest, OptionClickedWhileTheListIsOpenIsSelected) {
    openlist("logfilepathwindow", "ip");
    ASSERT_NO_FATAL_FAILURE(clickwithpointer(control("Option2")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return control<QRadioButton>("Option2")->isChecked(); }));
    EXPECT_FALSE(control<QRadioButton>("Option1")->isChecked());
}

// visualRect answers in the viewport's coordinates, so the click is aimed at the viewport; aimed
// at the list itself it would be off by the frame. The last check reads the workspace's path,
// which must follow the box.
TEST_F(DesktopTest, NameClickedInTheListIsTaken) {
    QAbstractItemView* list = openlist("iplistpathwindow", "ip");
    const QRect first = list->visualRect(list->model()->index(0, 0));
    ASSERT_NO_FATAL_FAILURE(clickwithpointer(list->viewport(), first.center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }));
    EXPECT_EQ(control<QLineEdit>("iplistpathwindow")->text(), native("iplist.txt"));
    EXPECT_EQ(state(*window).iplistpath, native("iplist.txt").toStdString());
}

TEST_F(DesktopTest, LoadClickedOnceAfterTypingAWholeFileNameLoadsIt) {
    QAbstractItemView* list = openlist("logfilepathwindow", "server.lo");
    // The "g" makes the typed name whole, and the list must close without a click, so that the one
    // click that follows is free to load the log.
    QTest::keyClick(control("logfilepathwindow"), Qt::Key_G);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(clickwithpointer(control("logopenbutton")));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return control<QPushButton>("displaylogval")->isEnabled(); }));
    EXPECT_TRUE(dialogs.messages.empty());
}

struct MenuKey : NamedCase {
    const char* keys;  // as xdotool names them
};

class MenuKeyTest : public DesktopTest, public ::testing::WithParamInterface<MenuKey> {};

// The key must open one menu, placed by the current row and not by the pointer. Row 2 is made
// current with a click, the pointer is moved away, and a timer records the first menu's place and
// active item.
TEST_P(MenuKeyTest, TheKeyOpensTheListMenuBelowTheCurrentRowWithItsFirstItemActive) {
    // Replaces the single pair that SetUp wrote, so that a row 2 exists.
    folder.write("iplist.txt",
                 "Sparrow, 192.0.2.17\r\nKestrel, 198.51.100.4\r\nWren, 203.0.113.9\r\n"
                 "Heron, 10.1.2.3\r\n");
    control<QLineEdit>("iplistpathwindow")->setText(native("iplist.txt"));
    control<QPushButton>("listopenbutton")->click();
    control<QPushButton>("displaylist")->click();
    auto* aliases = control<ListBoxView>("aliaswindow");
    ASSERT_NO_FATAL_FAILURE(clickwithpointer(aliases->viewport(), aliases->rowrect(2).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return aliases->selection().current() == 2; }));
    // The pointer is left elsewhere, so that a menu opened at it would show.
    QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "5", "5"});

    // Each menu that opens is looked at and closed; the key opens one.
    int opened = 0;
    QRect place;
    QString active;
    // A timer also fires in an event loop that an open menu may run, where the code after the key
    // press would have to wait.
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible()) {
            return;
        }
        // Closing the menu at once means that one opening is counted once; the place and the
        // active item come from the first.
        if (++opened == 1) {
            place = menu->geometry();
            active = menu->activeAction() != nullptr ? menu->activeAction()->text() : QString();
        }
        menu->close();
    });
    look.start();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", GetParam().keys}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened > 0; })) << "no menu opened";
    // At 20 ms a tick this leaves room for about 15 more looks, enough to catch a second menu
    // opened by the same key.
    QTest::qWait(300);
    EXPECT_EQ(opened, 1);
    const QRect row(aliases->viewport()->mapToGlobal(aliases->rowrect(2).topLeft()),
                    aliases->rowrect(2).size());
    // QRect::bottom() is the last row of pixels inside: with top 40 and height 16 it is 55, so a
    // menu right below starts at 56.
    EXPECT_EQ(place.top(), row.bottom() + 1);
    // The row's own middle height is paired with the menu's left edge, so this tests the
    // horizontal place alone.
    EXPECT_TRUE(row.contains(QPoint(place.left(), row.center().y()))) << place.left();
    EXPECT_EQ(active, "&Copy");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == aliases; }));
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuKeyTest,
                         ::testing::Values(MenuKey{{"Menu"}, "Menu"},
                                           MenuKey{{"ShiftF10"}, "shift+F10"}),
                         casename);

}  // namespace
}  // namespace logutil::testing
