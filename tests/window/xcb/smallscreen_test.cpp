#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <optional>
#include <string>

#include "window/smallscreen.hpp"
#include "window/windowtest.hpp"
#include "window/xcb/pointer.hpp"

namespace logutil::testing {
namespace {

// The window in a child on an X server of its own at 1024x768, with fonts at 144 dots an inch:
// it is larger than the screen, and still every button comes on screen as the focus reaches it.
TEST(SmallScreen, EveryButtonIsOnScreenAsTheFocusReachesItWithALargeFont) {
    if (qEnvironmentVariableIsSet(smallscreen)) {
        GTEST_SKIP() << "the child runs the window itself";
    }
    const SmallScreenRun run = runonsmallscreen("SmallScreen.TheWindowInTheChild");
    ASSERT_TRUE(run.started) << "Xvfb did not start";
    ASSERT_TRUE(run.ended) << run.said;
    EXPECT_EQ(run.status, 0) << run.said;
    EXPECT_TRUE(run.said.find("[  PASSED  ] 1 test") != std::string::npos) << run.said;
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
