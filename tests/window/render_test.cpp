#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "support/tempdir.hpp"
#include "window/listboxview.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// Saves a picture of the window into the build folder, for a person to look at without a
// display, and checks that the banner shows pixel for pixel where it belongs.
class RenderTest : public WindowTest {
protected:
    void save(const char* name) {
        const QImage picture = window.grab().toImage();
        EXPECT_EQ(picture.size(), window.size() * window.devicePixelRatio());
        const QString path = QDir(QStringLiteral(LOGUTIL_RENDER_DIR)).filePath(name);
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }
};

TEST_F(RenderTest, WindowAtStart) {
    save("window-start.png");
    const QImage picture = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage banner = QImage(":/banner.jpg").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(window.devicePixelRatio(), 1.0);
    EXPECT_EQ(picture.copy(control("Image1")->geometry()), banner);
}

TEST_F(RenderTest, WindowWithLoggedValues) {
    TempDir folder;
    std::string log;
    for (const char* alias : {"Sparrow", "Big Wren", "[NME]Kestrel", "Osprey", "  padded  ",
                              "A very long alias cut short at the edge of its box"}) {
        log += std::string("[21:03:09] Server: (") + alias + " connected from 192.0.2." +
               std::to_string(log.size() % 250) + ")\r\n";
    }
    for (int i = 0; i < 40; ++i) {
        log += "[21:04:00] Server: (Grunt" + std::to_string(i) + " connected from 198.51.100." +
               std::to_string(i) + ")\r\n";
    }
    control<QLineEdit>("logfilepathwindow")
        ->setText(QString::fromStdString(folder.write("s.log", log)));
    click("logopenbutton");
    click("displaylogval");
    ASSERT_TRUE(dialogs.messages.empty());
    save("window-loaded.png");

    // Rows selected in one box show selected in both, with the focus on the last one clicked.
    auto* aliases = control<ListBoxView>("aliaswindow");
    QTest::mouseClick(aliases->viewport(), Qt::LeftButton, {}, aliases->rowrect(2).center());
    QTest::mouseClick(aliases->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      aliases->rowrect(4).center());
    save("window-selected.png");
}

}  // namespace
}  // namespace logutil::testing
