#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QWidget>
#include <string>

namespace logutil::testing {

// Why the X tests cannot run, or empty when they can.
extern std::string nodisplay;

// Moves the X pointer to the middle of the widget, or to a point of it, and clicks the left
// button there, as a user's mouse does: the window system delivers the press and the release,
// grabs and popups included. The X server takes the move before the click, in order; the move is
// not waited for, as a move to where the pointer is already would never be seen.
inline void clickwithpointer(const QWidget* widget, QPoint at) {
    const QPoint screen = widget->mapToGlobal(at);
    const int status = QProcess::execute(
        QStringLiteral("xdotool"),
        {"mousemove", QString::number(screen.x()), QString::number(screen.y()), "click", "1"});
    ASSERT_EQ(status, 0) << "xdotool failed to click at " << screen.x() << "," << screen.y();
}

inline void clickwithpointer(const QWidget* widget) {
    clickwithpointer(widget, widget->rect().center());
}

}  // namespace logutil::testing
