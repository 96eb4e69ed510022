#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <string>
#include <tuple>

#include "support/tempdir.hpp"
#include "window/listboxview.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

constexpr int million = 1000000;

// Entry i of a generated IP list, each text distinct.
QString alias(int i) {
    return QStringLiteral("Player%1").arg(i, 7, 10, QLatin1Char('0'));
}
QString address(int i) {
    return QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
}

class LargeResults : public WindowTest {
protected:
    TempDir folder;

    // The first line of a list box that shows.
    static QString topline(ListBoxView* box) { return box->rowtext(box->rowat(QPoint(2, 2))); }
};

// A million pairs are shown in full, and each list box still scrolls from end to end, by the
// keyboard and by its scroll bar, and copies all it holds; the window then takes the next command.
// Under the sanitizers the recording of Qt's million allocations makes this take minutes, so the
// sanitize test preset leaves it out; the other window tests run there on the same code.
TEST_F(LargeResults, DisplayOfAMillionPairsScrollsAndCopies) {
    std::string list;
    QString aliastext;
    QString addresstext;
    for (int i = 0; i < million; ++i) {
        list += (alias(i) + ", " + address(i) + "\r\n").toStdString();
        aliastext += alias(i) + '\n';
        addresstext += address(i) + '\n';
    }
    control<QLineEdit>("iplistpathwindow")
        ->setText(QString::fromStdString(folder.write("iplist.txt", list)));
    click("listopenbutton");
    ASSERT_TRUE(dialogs.messages.empty());
    click("displaylist");
    EXPECT_EQ(control<QLabel>("indicator")->text(), "Values from IP List");

    for (const auto& [name, shown, line] :
         {std::tuple{"aliaswindow", aliastext, &alias}, {"ipwindow", addresstext, &address}}) {
        SCOPED_TRACE(name);
        auto* box = control<ListBoxView>(name);
        EXPECT_EQ(box->count(), million);

        QScrollBar* bar = box->verticalScrollBar();
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_GT(bar->value(), million - 100);
        EXPECT_EQ(topline(box), line(bar->value()));
        bar->setValue(million / 2);
        EXPECT_EQ(topline(box), line(million / 2));
        QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(topline(box), line(0));

        QGuiApplication::clipboard()->clear();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_EQ(copied.size(), shown.size());
        // Compared whole, but not printed whole when they differ.
        EXPECT_TRUE(copied == shown) << "the copy differs from what the box shows";
    }

    click("resetbutton");
    EXPECT_EQ(control<ListBoxView>("aliaswindow")->toPlainText(), "");
    EXPECT_EQ(control<ListBoxView>("ipwindow")->toPlainText(), "");
}

}  // namespace
}  // namespace logutil::testing
