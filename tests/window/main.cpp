#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // The window tests drive real widgets and need no display; the offscreen platform is the
    // default here so that listing and running the tests by hand work as under CTest.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
