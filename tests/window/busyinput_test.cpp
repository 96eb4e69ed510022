#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <functional>

#include "support/cases.hpp"
#include "support/tempdir.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

constexpr const char* serverlog =
    "[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n"
    "[21:03:41] Server: (Big Wren connected from 198.51.100.4)\r\n";
constexpr const char* iplist = "Kestrel, 10.1.2.3\r\nHeron, 10.100.5.6\r\n";
constexpr const char* opening = "Opening File Please Wait..";

// Posts input to a button as the window system queues it while the program is busy: when the
// status label is first painted with "Opening File Please Wait..", in the middle of a load. It
// also counts how often that caption is painted, once for each load.
class InputDuringLoad : public QObject {
public:
    InputDuringLoad(QLabel* indicator, std::function<void()> post)
        : indicator_(indicator), post_(std::move(post)) {
        indicator_->installEventFilter(this);
    }
    int loads = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == indicator_ && event->type() == QEvent::Paint &&
            indicator_->text() == QLatin1String(opening) && ++loads == 1) {
            post_();
        }
        return false;
    }

private:
    QLabel* indicator_;
    std::function<void()> post_;
};

void postclick(QWidget* target) {
    const QPointF at = QRectF(target->rect()).center();
    const QPointF global = target->mapToGlobal(at);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(
            target,
            new QMouseEvent(type, at, global, Qt::LeftButton,
                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                            Qt::NoModifier));
    }
}

void postspacebar(QWidget* target) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QCoreApplication::postEvent(
            target, new QKeyEvent(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
    }
}

struct BusyCase : NamedCase {
    const char* target;
    void (*post)(QWidget*);
};

class InputWhileBusy : public WindowTest, public ::testing::WithParamInterface<BusyCase> {
protected:
    TempDir folder;
};

// A click or a key on a button while a load runs is dropped: not run after the load either, when
// the load has enabled that button (Over-Write), nor as a second load.
TEST_P(InputWhileBusy, IsDroppedAndNeverDeliveredAfterTheCommand) {
    const BusyCase& c = GetParam();
    const std::string listpath = folder.write("iplist.txt", iplist);
    typepath("iplistpathwindow", listpath);
    click("listopenbutton");
    typepath("logfilepathwindow", folder.write("server.log", serverlog));
    QWidget* target = control(c.target);
    InputDuringLoad input(control<QLabel>("indicator"), [&] { c.post(target); });

    click("logopenbutton");
    QTest::qWait(200);  // whatever is still queued is delivered here

    EXPECT_EQ(input.loads, 1);
    EXPECT_TRUE(control<QPushButton>("writebutton")->isEnabled());
    EXPECT_EQ(TempDir::read(listpath), iplist) << "the list was overwritten";
    EXPECT_TRUE(dialogs.messages.empty());

    // Input after the command reaches the window as ever.
    click("writebutton");
    EXPECT_NE(TempDir::read(listpath), iplist);
}

INSTANTIATE_TEST_SUITE_P(
    Window, InputWhileBusy,
    ::testing::Values(BusyCase{{"ClickOnOverWrite"}, "writebutton", postclick},
                      BusyCase{{"SpaceOnOverWrite"}, "writebutton", postspacebar},
                      BusyCase{{"SecondClickOnLoad"}, "logopenbutton", postclick}),
    casename);

}  // namespace
}  // namespace logutil::testing
