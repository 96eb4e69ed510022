#include <fcntl.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "support/tempdir.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// The longest time the event loop went without running a timer that is due every few
// milliseconds: how long the window stopped answering at a time.
class StallMeter {
public:
    StallMeter() {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, since_.restart()); });
        since_.start();
        timer_.start(5);
    }
    qint64 longest() const { return std::max(longest_, since_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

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

// A responsiveness check with a bound, not a measure of speed: typing into a folder of two
// hundred thousand files never stops the window for more than a tenth of a second at a time,
// while the names are read, and the names are offered once they are.
TEST_F(LargeFolder, TypingInAFolderOfManyFilesNeverStopsTheWindowForLong) {
    const int count = 200000;
    ASSERT_NO_FATAL_FAILURE(fill(count));
    auto* edit = control<QLineEdit>("logfilepathwindow");
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    edit->setText(QDir::toNativeSeparators(QString::fromStdString(folder.path().string())));
    QCompleter* completer = edit->completer();

    const StallMeter meter;
    for (const char key : {'/', 'e', 'n', 't', 'r', 'y', '1', '9', '9'}) {
        QTest::keyClick(edit, key);
        QTest::qWait(20);
    }
    const bool offered = QTest::qWaitFor(
        [&] { return completer->popup()->isVisible() && completer->completionCount() == 1000; },
        30000);
    const qint64 longest = meter.longest();
    // Kept in the test's output, for the record of what a run measured.
    RecordProperty("longeststallms", static_cast<int>(longest));
    std::printf("longest stall of the window: %lld ms\n", static_cast<long long>(longest));
    EXPECT_TRUE(offered) << "offered " << completer->completionCount() << " names";
    EXPECT_LE(longest, 100);
    EXPECT_EQ(completer->completionModel()->index(0, 0).data().toString(), "entry199000.log");
}

}  // namespace
}  // namespace logutil::testing
