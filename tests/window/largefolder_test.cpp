#include <fcntl.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <cstdio>

#include "support/tempdir.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

class LargeFolder : public WindowTest {
protected:
    TempDir folder;

    // Empty files named entry000000.log and on, made by the system calls alone to be quick.
    void fill(int count) const {
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "entry%06d.log", i);
            const int file = ::open((folder.path() / name).c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(file, 0) << name;
            ::close(file);
        }
    }
};

// Typing into a folder of two hundred thousand files offers the names of that folder once they are
// read, in the background; how long the window stops meanwhile is a row of the benchmark.
TEST_F(LargeFolder, TypingInAFolderOfManyFilesOffersItsNames) {
    const int count = 200000;
    ASSERT_NO_FATAL_FAILURE(fill(count));
    auto* edit = control<QLineEdit>("logfilepathwindow");
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    edit->setText(QDir::toNativeSeparators(QString::fromStdString(folder.path().string())));
    QCompleter* completer = edit->completer();

    for (const char key : {'/', 'e', 'n', 't', 'r', 'y', '1', '9', '9'}) {
        QTest::keyClick(edit, key);
        QTest::qWait(20);
    }
    const bool offered = QTest::qWaitFor(
        [&] { return completer->popup()->isVisible() && completer->completionCount() == 1000; },
        30000);
    EXPECT_TRUE(offered) << "offered " << completer->completionCount() << " names";
    EXPECT_EQ(completer->completionModel()->index(0, 0).data().toString(), "entry199000.log");
}

}  // namespace
}  // namespace logutil::testing
