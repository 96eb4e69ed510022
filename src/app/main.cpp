#include <QApplication>

#include "window/main.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvo Server Log Utility"));
    QApplication::setApplicationVersion(QStringLiteral(LOGUTIL_VERSION));
    // Names the installed menu entry, so that a desktop shows its icon for the running window.
    QGuiApplication::setDesktopFileName(QStringLiteral("talvo-logutil"));
    logutil::Main window;
    window.show();
    return QApplication::exec();
}
