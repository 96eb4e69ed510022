#include <signal.h>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QThread>
#include <fstream>
#include <optional>
#include <string>

#include "support/tempdir.hpp"
#include "window/windowtest.hpp"
#include "window/xcb/pointer.hpp"

namespace logutil::testing {
namespace {

// Set in the child that runs the window on a small screen with a large font.
constexpr const char* smallscreen = "LOGUTIL_SMALLSCREEN";

// The window in a child on an X server of its own at 1024x768, with fonts at 144 dots an inch:
// it is larger than the screen, and still every button comes on screen as the focus reaches it.
TEST(SmallScreen, EveryButtonIsOnScreenAsTheFocusReachesItWithALargeFont) {
    if (qEnvironmentVariableIsSet(smallscreen)) {
        GTEST_SKIP() << "the child runs the window itself";
    }
    TempDir folder;
    const std::string number = folder.file("display");
    const std::string pid = folder.file("pid");
    const std::string start = "Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>'" + number +
                              "' >/dev/null 2>&1 & echo $! >'" + pid + "'";
    ASSERT_EQ(std::system(start.c_str()), 0);
    std::string display;
    for (int tenth = 0; tenth < 100 && display.empty(); ++tenth) {
        QThread::msleep(100);
        std::ifstream(number) >> display;
    }
    long server = 0;
    std::ifstream(pid) >> server;
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(":" + display));
    environment.insert("QT_FONT_DPI", "144");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(smallscreen, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SmallScreen.TheWindowInTheChild"});
    const bool ended = child.waitForFinished(60000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    ::kill(static_cast<pid_t>(server), SIGTERM);
    const QByteArray said = child.readAll();
    ASSERT_TRUE(ended) << said.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.toStdString();
}

TEST(SmallScreen, TheWindowInTheChild) {
    if (!qEnvironmentVariableIsSet(smallscreen)) {
        GTEST_SKIP() << "run by the test above on a small screen";
    }
    ASSERT_TRUE(nodisplay.empty()) << nodisplay;
    Main window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QRect screen = window.screen()->geometry();
    // In the window's own pixels, which the font's dots an inch may make fewer than the screen's.
    ASSERT_LE(screen.height(), 768);
    EXPECT_TRUE(screen.contains(window.geometry()))
        << window.geometry().width() << "x" << window.geometry().height();
    ASSERT_EQ(QApplication::focusWidget(), control<QPushButton>(window, "exitbutton"));
    // On screen, within the window, and nothing covers it there, the scrolled view's edge
    // included.
    const auto shown = [&](QPushButton* button) {
        const QPoint centre = button->mapToGlobal(button->rect().center());
        return screen.contains(centre) && window.geometry().contains(centre) &&
               QApplication::widgetAt(centre) == button;
    };
    // Each button the keyboard reaches is in view as the focus comes to it.
    QSet<QString> buttons;
    for (int step = 0; step < 15; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (auto* button = qobject_cast<QPushButton*>(focused)) {
            buttons.insert(button->objectName());
            EXPECT_TRUE(shown(button)) << button->objectName().toStdString();
        }
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(buttons,
              (QSet<QString>{"exitbutton", "logopenbutton", "listopenbutton", "resetbutton"}));
    // The buttons not yet enabled come into view as the user scrolls to them.
    auto* area = window.findChild<QScrollArea*>("fitscreen");
    ASSERT_NE(area, nullptr);
    const QList<QPushButton*> all = window.findChildren<QPushButton*>();
    EXPECT_EQ(all.size(), 9);
    for (QPushButton* button : all) {
        area->ensureWidgetVisible(button);
        EXPECT_TRUE(shown(button)) << button->objectName().toStdString();
    }
}

}  // namespace
}  // namespace logutil::testing
