#pragma once

#include <signal.h>

#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/tempdir.hpp"

namespace logutil::testing {

// Set in the child that runs the window on a small screen with a large font.
inline constexpr const char* smallscreen = "LOGUTIL_SMALLSCREEN";

// What the child printed, and how it ended.
struct SmallScreenRun {
    bool started = false;
    bool ended = false;
    int status = -1;
    std::string said;
};

// Runs this test program again, with only the tests the filter names, in a child on an X server
// of its own at 1024x768 and with fonts at 144 dots an inch, where the window is larger than the
// screen. The child has smallscreen set; the wait for it is bounded.
inline SmallScreenRun runonsmallscreen(const QString& filter) {
    SmallScreenRun run;
    TempDir folder;
    const std::string number = folder.file("display");
    const std::string pid = folder.file("pid");
    const std::string start = "Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>'" + number +
                              "' >/dev/null 2>&1 & echo $! >'" + pid + "'";
    if (std::system(start.c_str()) != 0) {
        return run;
    }
    std::string display;
    for (int tenth = 0; tenth < 100 && display.empty(); ++tenth) {
        QThread::msleep(100);
        std::ifstream(number) >> display;
    }
    long server = 0;
    std::ifstream(pid) >> server;
    if (display.empty()) {
        if (server > 0) {
            ::kill(static_cast<pid_t>(server), SIGTERM);
        }
        return run;
    }
    run.started = true;

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(":" + display));
    environment.insert("QT_FONT_DPI", "144");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(smallscreen, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The test program itself, found without an application object: the parent needs no display
    // of its own, only the X server it starts here.
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                {"--gtest_filter=" + filter});
    run.ended = child.waitForFinished(120000);
    if (!run.ended) {
        child.kill();
        child.waitForFinished();
    }
    ::kill(static_cast<pid_t>(server), SIGTERM);
    run.status = child.exitCode();
    run.said = child.readAll().toStdString();
    return run;
}

}  // namespace logutil::testing
