#include <gtest/gtest.h>

#include <QApplication>
#include <array>
#include <cstdio>

#include "window/xcb/pointer.hpp"

namespace logutil::testing {

std::string nodisplay;

namespace {

// Why the tests cannot run here, or empty when an X display answers xdotool, which moves the
// pointer for them.
std::string whynodisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return "no X display: DISPLAY is not set (scripts/test starts one)";
    }
    FILE* xdotool = popen("xdotool getdisplaygeometry 2>&1", "r");
    if (xdotool == nullptr) {
        return "xdotool cannot be started";
    }
    std::string said;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), xdotool) != nullptr) {
        said += buffer.data();
    }
    if (pclose(xdotool) != 0) {
        return "xdotool cannot reach the X display " +
               qEnvironmentVariable("DISPLAY").toStdString() + ": " + said;
    }
    return {};
}

}  // namespace
}  // namespace logutil::testing

int main(int argc, char** argv) {
    // Popups and pointer grabs behave as on a desktop only on a real window system, so these
    // tests run on X; without one they are listed and skipped.
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    logutil::testing::nodisplay = logutil::testing::whynodisplay();
    if (!logutil::testing::nodisplay.empty()) {
        return RUN_ALL_TESTS();
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
