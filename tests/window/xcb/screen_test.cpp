/*
 * Compares what an X screen shows of the window, its tooltips and its search dialog, once for each
 * look that looks() gives. SetUp switches the application's style, builds the window and loads
 * five rows; TearDown undoes this, as the style outlives a test. Tests then move the pointer with
 * xdotool, wait for the effect and grab pixels, either to compare two states or to save them. The
 * search dialog blocks the code that opened it, so a timer started beforehand examines and answers
 * it.
 */
#include <QDialogButtonBox>
#include <QDir>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <functional>
#include <optional>

#include "pairs/stringsequence.hpp"
#include "support/tempdir.hpp"
#include "window/codepage.hpp"
#include "window/listboxview.hpp"
#include "window/looks.hpp"
#include "window/statuslabel.hpp"
#include "window/windowtest.hpp"
#include "window/xcb/pointer.hpp"

namespace logutil::testing {
namespace {

// The program's window with its real dialogs on the X display, under one look, with rows whose
// names hold a no-break space, a soft hyphen and a byte Windows-1252 leaves undefined. Each test
// saves what the screen shows into the build folder, for a person to look at.
class ScreenTest : public ::testing::TestWithParam<Look> {
protected:
    // The style to put back. It stays empty when SetUp skips, which tells TearDown that there is
    // no application to restyle.
    QString before;
    TempDir folder;
    std::optional<Main> window;

    void SetUp() override {
        if (!nodisplay.empty()) {
            GTEST_SKIP() << nodisplay;
        }
        before = QApplication::style()->name();
        // Set before the window is built, so that its widgets have this style from the start. An
        // unknown style name gives null and ends the setup.
        ASSERT_NE(QApplication::setStyle(GetParam().style), nullptr) << GetParam().name;
        window.emplace();
        if (GetParam().dark) {
            window->setPalette(darkpalette());
        }
        folder.write(
            "iplist.txt",
            "Big\xA0Wren, 192.0.2.17\r\nBig Wren, 192.0.2.18\r\nOs\xADprey, 198.51.100.7\r\n"
            "Osprey, 198.51.100.8\r\nSparrow\x81, 203.0.113.9\r\n");
        // The path is in place before the load button is clicked below, and the display button is
        // clicked only after the load.
        control<QLineEdit>("iplistpathwindow")
            ->setText(QString::fromStdString(folder.file("iplist.txt")));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&*window));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&*window));
        control<QPushButton>("listopenbutton")->click();
        control<QPushButton>("displaylist")->click();
        // All five rows have to arrive, those with unusual bytes included, as the tests address
        // rows by number.
        ASSERT_EQ(control<ListBoxView>("aliaswindow")->count(), 5);
    }

    void TearDown() override {
        // The window goes first, so that restoring the style has none of its widgets to restyle.
        window.reset();
        if (!before.isEmpty()) {
            QApplication::setStyle(before);
        }
    }

    template <typename Kind = QWidget>
    Kind* control(const char* name) const {
        return testing::control<Kind>(*window, name);
    }

    // What the screen shows over a part of it, other windows and the window manager's frames
    // included.
    static QImage onscreen(const QWidget* widget, QRect area) {
        // The area is in the widget's own coordinates and the grab is of the whole screen, so its
        // corner is mapped first. The common format without transparency lets two grabs be
        // compared by colour alone.
        const QPoint at = widget->mapToGlobal(area.topLeft());
        return widget->screen()
            ->grabWindow(0, at.x(), at.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    static QImage onscreen(const QWidget* widget) { return onscreen(widget, widget->rect()); }

    void save(const QImage& picture, const char* what) const {
        // The look's name is part of the file name, so the looks do not overwrite one another's
        // pictures; a second save with the same look and label does.
        const QString path = QDir(QStringLiteral(LOGUTIL_RENDER_DIR))
                                 .filePath(QString::fromStdString("screen-" + GetParam().name +
                                                                  "-" + what + ".png"));
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }

    // Rests the X pointer on a point of the widget. It may already be there, from an earlier
    // test, and a move there alone would be taken for no move: it goes beside it first, until
    // the program has seen that.
    static void hover(const QWidget* widget, QPoint point) {
        // Counts the mouse moves the program receives. Returning false lets each event go on to
        // its widget, which needs it to start the tooltip.
        struct Moves : QObject {
            int seen = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                seen += event->type() == QEvent::MouseMove ? 1 : 0;
                return false;
            }
        } moves;
        // On the application, the filter also sees a move that lands on a neighbour of the widget,
        // as the first one may when the point is near the left edge.
        QApplication::instance()->installEventFilter(&moves);
        const QPoint at = widget->mapToGlobal(point);
        // For a point at 300,200 the pointer goes to 280,200 and then to 300,200. The count is
        // read before each move, and the next move waits until it has risen, so the two cannot
        // merge into one.
        for (const QPoint to : {at - QPoint(20, 0), at}) {
            const int before = moves.seen;
            EXPECT_EQ(
                QProcess::execute(QStringLiteral("xdotool"),
                                  {"mousemove", QString::number(to.x()), QString::number(to.y())}),
                0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return moves.seen > before; }));
        }
        QApplication::instance()->removeEventFilter(&moves);
    }

    // The window and a margin around it, where tooltips and dialogs open.
    QImage windowandaround() const {
        // Grows the frame by 40 pixels to the left and top, 280 to the right and 120 below: a
        // frame of 600x400 gives a picture of 920x560.
        const QRect frame = window->frameGeometry().adjusted(-40, -40, 280, 120);
        return window->screen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .toImage();
    }
};

TEST_P(ScreenTest, BothListBoxesShowTheirFocusFrameWithAndWithoutACurrentRow) {
    auto* aliases = control<ListBoxView>("aliaswindow");
    auto* addresses = control<ListBoxView>("ipwindow");
    // Measured in the alias box but used in both, so the boxes need similar heights, and the five
    // rows must leave the last ten pixels free.
    const QPoint belowrows(aliases->viewport()->width() / 2, aliases->viewport()->height() - 10);

    // A click below the rows gives the box the focus and selects nothing.
    for (ListBoxView* box : {aliases, addresses}) {
        SCOPED_TRACE(box->objectName().toStdString());
        // Takes the focus away first, so that the picture to compare with shows the box without
        // it.
        control("exitbutton")->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !box->hasFocus(); }));
        QTest::qWait(50);
        const QImage unfocused = onscreen(box);
        ASSERT_NO_FATAL_FAILURE(clickwithpointer(box->viewport(), belowrows));
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
        EXPECT_LT(box->selection().current(), 0);
        // Repainting follows the focus change by a moment, so the screen is compared until it
        // differs or the wait runs out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return onscreen(box) != unfocused; }))
            << "the box looks the same with the focus and without";
    }
    save(windowandaround(), "focus-without-current-row");

    // A click on a row makes it current in both boxes; the focus then moves between the boxes.
    ASSERT_NO_FATAL_FAILURE(clickwithpointer(aliases->viewport(), aliases->rowrect(2).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return aliases->selection().current() == 2; }));
    for (ListBoxView* box : {addresses, aliases}) {
        SCOPED_TRACE(box->objectName().toStdString());
        // The other box takes the focus for the unfocused picture, and its click below the rows
        // leaves the current row as it is.
        ListBoxView* other = box == aliases ? addresses : aliases;
        ASSERT_NO_FATAL_FAILURE(clickwithpointer(other->viewport(), belowrows));
        ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
        QTest::qWait(50);
        // Row places count from the viewport and the grab from the box, so the viewport's offset
        // is added: with an offset of 2,2 a row at 0,40 lies at 2,42 in the picture.
        const QRect row = box->rowrect(2).translated(box->viewport()->pos());
        // Blots out the current row in a fresh grab. A row may be drawn differently with the
        // focus, and that difference alone must not pass for a frame.
        const auto withoutrow = [&] {
            QImage shown = onscreen(box);
            for (int y = row.top(); y <= row.bottom(); ++y) {
                for (int x = row.left(); x <= row.right(); ++x) {
                    shown.setPixel(x, y, 0);
                }
            }
            return shown;
        };
        const QImage unfocused = withoutrow();
        ASSERT_NO_FATAL_FAILURE(clickwithpointer(box->viewport(), belowrows));
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
        // A click below the rows moves the focus only; the row chosen before stays current.
        EXPECT_EQ(box->selection().current(), 2);
        // Beyond the current row's own mark, the frame shows the focus.
        EXPECT_TRUE(QTest::qWaitFor([&] { return withoutrow() != unfocused; }))
            << "the box looks the same with the focus and without, beyond its current row";
    }
    save(windowandaround(), "focus-with-current-row");
}

// The longest entry the search takes, of the widest letter, is wider than the status line.
TEST_P(ScreenTest, AStatusTextTooWideForTheLineShowsItsStartAndEndAndWholeInItsTooltip) {
    const QString caption = QStringLiteral("Value: WWWWWWWWWWWWWWW NOT FOUND IN IP LIST");
    window->setindicator(caption.toStdString());
    auto* indicator = control<StatusLabel>("indicator");
    // The label keeps the whole caption as its text, while what it draws is shortened around an
    // ellipsis, U+2026.
    EXPECT_EQ(indicator->text(), caption);
    EXPECT_TRUE(indicator->shown().contains(QChar(0x2026)));

    // Painted inside the line: its first and last columns are the background alone.
    const QImage line = onscreen(indicator);
    // The corner pixel stands for the background, so the line must have one plain colour behind
    // its text. A letter cut off at either end would leave another colour in the first or last
    // column.
    const QRgb back = line.pixel(0, 0);
    for (const int x : {0, line.width() - 1}) {
        for (int y = 0; y < line.height(); ++y) {
            EXPECT_EQ(line.pixel(x, y), back) << "the text is cut at column " << x;
        }
    }

    hover(indicator, indicator->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000)) << "no tooltip";
    EXPECT_EQ(QToolTip::text(), caption);
    QTest::qWait(100);
    save(windowandaround(), "status-line-tooltip");
    // The tooltip belongs to the whole application; left open, it would satisfy the next test's
    // wait before its own had appeared.
    QToolTip::hideText();
}

TEST_P(ScreenTest, ACutRowShowsItsMarksInItsTooltipToo) {
    auto* aliases = control<ListBoxView>("aliaswindow");
    window->setlist(ListBox::aliaswindow,
                    StringSequence{"Big\xA0Wren",
                                   "[NME]\x81Kestrel\xA0of\xADthe\x90North\x9DRidge "
                                   "and the Long Valley"},
                    2);
    // Makes sure that the row really is too wide for the box, so that the tooltip is tested on a
    // shortened row.
    ASSERT_TRUE(aliases->shownrow(1).endsWith(QChar(0x2026)));
    hover(aliases->viewport(), aliases->rowrect(1).center());
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000)) << "no tooltip";
    // Each unusual byte of the row appears as its two hex digits between no-break spaces, so 0x81
    // is looked for as &nbsp;81&nbsp; in the tooltip's HTML.
    for (const char* mark : {"81", "A0", "AD", "90", "9D"}) {
        EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&nbsp;%1&nbsp;").arg(mark))) << mark;
    }
    QTest::qWait(100);
    save(windowandaround(), "row-tooltip");
    QToolTip::hideText();
}

TEST_P(ScreenTest, TheSearchDialogIsWideEnoughForItsTitle) {
    control<QRadioButton>("Option2")->click();
    std::vector<std::string> narrow;
    // The waits in the handler run the event loop, in which the timer fires again; this turns
    // those nested calls away, so that a dialog is not answered twice.
    bool answering = false;
    int answered = 0;
    QTimer poll;
    // The dialog holds the test in its own event loop until it closes: this answers it from there,
    // with an entry the search accepts, so the dialog always ends however slow the machine is.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (answering || input == nullptr || !input->isVisible()) {
            return;
        }
        answering = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(input));
        QTest::qWait(200);
        const QString title = input->windowTitle();
        const int bar = input->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, input);
        // The title may be drawn in the window's font or the system's title font, so the wider
        // counts, with three bar heights added for what else the title bar holds: a title of 120
        // pixels and a bar of 24 need 192.
        const int needed =
            std::max(window->fontMetrics().horizontalAdvance(title),
                     QFontMetrics(QFontDatabase::systemFont(QFontDatabase::TitleFont))
                         .horizontalAdvance(title));
        // Collected, not asserted here, so that the dialog is still answered and closes; the list
        // is compared once it has.
        if (input->width() < needed + 3 * bar) {
            narrow.push_back(title.toStdString() + " is " + std::to_string(input->width()) +
                             " pixels wide");
        }
        const QRect frame = input->frameGeometry();
        save(input->screen()
                 ->grabWindow(0, frame.x() - 20, frame.y() - 20, frame.width() + 40,
                              frame.height() + 40)
                 .toImage(),
             "search-dialog");
        QTest::keyClicks(input->findChild<QLineEdit*>(), "Wren");
        QTest::mouseClick(input->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        ++answered;
        answering = false;
    });
    // Has to run before the click: the dialog opens inside the wait below, which cannot continue
    // until the dialog has closed.
    poll.start(20);
    ASSERT_NO_FATAL_FAILURE(clickwithpointer(control("searchbutton")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered == 1; }, 15000));
    EXPECT_EQ(narrow, std::vector<std::string>{});
    EXPECT_EQ(control<StatusLabel>("indicator")->text(), "Values from IP List Search");
}

TEST_P(ScreenTest, TheTooltipOfARowWiderThanTheScreenIsWrappedInsideTheScreen) {
    auto* aliases = control<ListBoxView>("aliaswindow");
    std::string words;
    // The phrase has 27 characters, so 34 rounds give 918, and 917 remain without the last blank.
    while (words.size() < 900) {
        words += "Kestrel of the North Ridge ";
    }
    words.pop_back();
    // A single word has no blank to break at, so wrapping between words would not be enough for
    // it.
    const std::string word(600, 'M');
    for (const std::string& row : {words, word}) {
        SCOPED_TRACE(row.substr(0, 20));
        // The first row's tooltip has to be gone before the second row is hovered, or the wait for
        // a tooltip would end on the old one. Hiding takes a moment, hence the wait.
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        window->setlist(ListBox::aliaswindow, StringSequence{"Wren", row}, 2);
        hover(aliases->viewport(), aliases->rowrect(1).center());
        ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000)) << "no tooltip";
        QWidget* tip = nullptr;
        // QToolTip gives no access to its widget, so the label is picked out of the top-level
        // widgets by the object name Qt gives it.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->inherits("QLabel") &&
                widget->objectName() == "qtooltip_label") {
                tip = widget;
            }
        }
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(aliases->screen()->availableGeometry().contains(tip->frameGeometry()))
            << tip->frameGeometry().width() << " pixels wide at " << tip->frameGeometry().x();
        // The whole text is in it, as it stands.
        EXPECT_EQ(
            QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText().remove(QChar(0x200B)),
            QString::fromStdString(row));
        QTest::qWait(100);
        // Both rows save under one name, so the picture that remains is of the single long word.
        save(windowandaround(), "wide-row-tooltip");
    }
    QToolTip::hideText();
}

// Names that would look alike where they are shown outside the list boxes, and never may.
const std::vector<std::string> lookalikes = {
    "Anne", "An ne", "An  ne", " Anne", "An\x01ne", "An\x7Fne", "An\x81ne", "An\xA0ne", "An\xADne"};

// Pictures of the same size all differ from one another.
void expectapart(const std::vector<QImage>& pictures) {
    // Compares each pair once, 36 for the nine names. A picture's index also names its entry in
    // lookalikes, so the pictures must come in that order and not outnumber the names.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        for (std::size_t j = i + 1; j < pictures.size(); ++j) {
            EXPECT_NE(pictures[i], pictures[j])
                << "'" << lookalikes[i] << "' and '" << lookalikes[j] << "' look the same";
        }
    }
}

TEST_P(ScreenTest, NamesThatLookAlikeShowApartInTheStatusLineWhoseTextStaysExact) {
    auto* indicator = control<StatusLabel>("indicator");
    std::vector<QImage> pictures;
    for (const std::string& name : lookalikes) {
        const std::string caption = "Value: " + name + " NOT FOUND IN IP LIST";
        window->setindicator(caption);
        // Marks may appear only in the drawing: turned back into bytes, the label's text must
        // equal the caption exactly.
        EXPECT_EQ(tocodepage(indicator->text()), caption);
        QTest::qWait(20);
        pictures.push_back(onscreen(indicator));
    }
    expectapart(pictures);
    // Index 6 is the name with the byte 0x81.
    save(pictures[6], "status-line-marks");
}

TEST_P(ScreenTest, NamesThatLookAlikeShowApartUnderTheSearchEntry) {
    control<QRadioButton>("Option2")->click();
    std::vector<QImage> pictures;
    bool answering = false;
    int answered = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (answering || input == nullptr || !input->isVisible()) {
            return;
        }
        answering = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(input));
        auto* field = input->findChild<QLineEdit*>();
        auto* marks = input->findChild<QWidget*>("searchmarks");
        EXPECT_NE(marks, nullptr);
        // One dialog serves all the names, so its entry is refilled and given a moment to repaint
        // before each picture.
        for (const std::string& name : lookalikes) {
            field->setText(fromcodepage(name));
            QTest::qWait(20);
            // The entry and the line under it, as the user sees them together.
            const QRect both = field->geometry().united(
                marks != nullptr && marks->isVisible() ? marks->geometry() : field->geometry());
            // The dialog draws itself into the picture, so other windows on the screen cannot
            // affect it. The area reaches one entry's height further down: an entry 24 high
            // without marks gives a picture 48 high.
            pictures.push_back(input->grab(both.adjusted(0, 0, 0, field->height())).toImage());
        }
        save(input->grab().toImage(), "search-entry-marks");
        // Ends on an entry that the search accepts, so that OK closes the dialog and the test can
        // go on.
        field->setText("Wren");
        QTest::mouseClick(input->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        ++answered;
        answering = false;
    });
    poll.start(20);
    ASSERT_NO_FATAL_FAILURE(clickwithpointer(control("searchbutton")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered == 1; }, 15000));
    // Checked before the pictures are compared, as expectapart looks up a name for each picture by
    // its index.
    ASSERT_EQ(pictures.size(), lookalikes.size());
    expectapart(pictures);
}

INSTANTIATE_TEST_SUITE_P(Looks, ScreenTest, ::testing::ValuesIn(looks()),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             // The look's name becomes part of the test's name, so it must be
                             // unique and made of letters, digits and underscores, as GoogleTest
                             // requires.
                             return info.param.name;
                         });

}  // namespace
}  // namespace logutil::testing
