#include <QApplication>

#include "window/main.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvo Server Log Utility"));
    QApplication::setApplicationVersion(QStringLiteral(LOGUTIL_VERSION));
    Main window;
    window.show();
    return QApplication::exec();
}
