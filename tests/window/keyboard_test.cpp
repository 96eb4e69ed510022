/*
 * Works the window by keyboard alone, once a log and a list are loaded so that no command button
 * is disabled. Tab is sent to whichever control has the focus, and the name of the control that
 * has it next is compared with the expected order. Signal spies then count the clicks that Space,
 * Return and Enter cause, both for single presses and for keys held down. All of this needs an
 * active window, so the fixture waits for that before it sets the first focus.
 */
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <map>
#include <memory>

#include "support/cases.hpp"
#include "support/tempdir.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// The controls that take the focus, in the order Tab moves it from the first one.
const std::vector<std::string> focusorder = {
    "exitbutton",     "logopenbutton", "writebutton",       "aliaswindow",      "ipwindow",
    "listopenbutton", "searchbutton",  "logfilepathwindow", "iplistpathwindow", "displaylist",
    "displaylogval",  "resetbutton",   "Combinebutton",     "Option1",          "Option2"};

// In the order in which Tab reaches them. The fixture checks that they are enabled, and the key
// test uses them both as its parameters and as the buttons to watch.
const std::vector<std::string> commandbuttons = {
    "exitbutton",  "logopenbutton", "writebutton", "listopenbutton", "searchbutton",
    "displaylist", "displaylogval", "resetbutton", "Combinebutton"};

// The window with a server log and an IP list loaded, so that every command button is enabled,
// and the keyboard focus on its first control.
class KeyboardTest : public WindowTest {
protected:
    TempDir folder;

    void SetUp() override {
        WindowTest::SetUp();
        control<QLineEdit>("logfilepathwindow")
            ->setText(QString::fromStdString(folder.write(
                "server.log", "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n")));
        control<QLineEdit>("iplistpathwindow")
            ->setText(QString::fromStdString(
                folder.write("iplist.txt", "Kestrel, 10.1.2.3\r\nSparrow, 192.0.2.17\r\n")));
        // Both loads are needed: Tab passes over disabled controls, so a button still waiting for
        // its data would drop out of the focus order.
        click("logopenbutton");
        click("listopenbutton");
        for (const std::string& name : commandbuttons) {
            ASSERT_TRUE(control<QPushButton>(name.c_str())->isEnabled()) << name;
        }
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Set last, because the clicks and the activation above may have moved the focus; the
        // tests count their Tabs from here.
        control("exitbutton")->setFocus();
        ASSERT_EQ(focused(), "exitbutton");
    }

    // Gives an empty name when nothing has the focus, so a comparison fails plainly instead of
    // reading a null pointer.
    static std::string focused() {
        const QWidget* widget = QApplication::focusWidget();
        return widget == nullptr ? std::string() : widget->objectName().toStdString();
    }
    // Presses Tab on the focused control; returns the control that has the focus then.
    static std::string tab() {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return focused();
    }
};

TEST_F(KeyboardTest, TabFromExitReachesEveryControlInTheFocusOrderAndComesBack) {
    std::vector<std::string> reached = {focused()};
    // Fourteen Tabs complete the fifteen names. The loop is bound by the count and not by the
    // return to Exit, so it ends even if the focus gets stuck.
    while (reached.size() < focusorder.size()) {
        reached.push_back(tab());
    }
    EXPECT_EQ(reached, focusorder);
    EXPECT_EQ(tab(), "exitbutton");
}

struct Press : NamedCase {
    Qt::Key key;
};

class KeyPressTest : public KeyboardTest,
                     public ::testing::WithParamInterface<std::tuple<std::string, Press>> {};

TEST_P(KeyPressTest, KeyPressesTheCommandButtonReachedWithTab) {
    const auto& [button, press] = GetParam();
    // Option2 is last in the focus order, so stopping there keeps a button that Tab misses from
    // causing an endless loop; the check after it then fails.
    while (focused() != button && focused() != "Option2") {
        tab();
    }
    ASSERT_EQ(focused(), button);
    // QSignalSpy can't be copied or moved, so the map holds pointers. All nine buttons are
    // watched, to catch a key that also presses a button without the focus.
    std::map<std::string, std::unique_ptr<QSignalSpy>> clicks;
    for (const std::string& name : commandbuttons) {
        clicks[name] =
            std::make_unique<QSignalSpy>(control<QPushButton>(name.c_str()), &QPushButton::clicked);
    }
    // Search IP List asks what to search for.
    dialogs.answers.push_back("10.1");

    QTest::keyClick(QApplication::focusWidget(), press.key);

    // For example, Space on the search button must give 1 for it and 0 for the other eight.
    for (const std::string& name : commandbuttons) {
        EXPECT_EQ(clicks[name]->count(), name == button ? 1 : 0) << name;
    }
}

// Nine buttons with three keys make 27 tests, named like exitbuttonSpace.
INSTANTIATE_TEST_SUITE_P(Keys, KeyPressTest,
                         ::testing::Combine(::testing::ValuesIn(commandbuttons),
                                            ::testing::Values(Press{{"Space"}, Qt::Key_Space},
                                                              Press{{"Return"}, Qt::Key_Return},
                                                              Press{{"Enter"}, Qt::Key_Enter})),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, Press>>& info) {
                             return std::get<0>(info.param) + std::get<1>(info.param).name;
                         });

TEST_F(KeyboardTest, EnterHeldDownPressesTheButtonOnceAsSpaceDoes) {
    tab();
    ASSERT_EQ(focused(), "logopenbutton");
    QSignalSpy clicks(control<QPushButton>("logopenbutton"), &QPushButton::clicked);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        for (const bool repeated : {false, true, true}) {
            // Built by hand because QTest::keyClick has no way to mark a press as an auto-repeat,
            // which is how a held key arrives.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeated);
            QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
        }
        // Qt clicks a button for Space only on the release, and the release also ends the hold
        // before the next key starts.
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &release);
    }
    // Each key sends three presses and one release but may click just once, so two keys give 2.
    EXPECT_EQ(clicks.count(), 2);
}

}  // namespace
}  // namespace logutil::testing
