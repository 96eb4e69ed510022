/*
 * Each test builds the program's window under one of the looks, with that style and, for a dark
 * look, a dark palette, and judges the picture it draws. The fixture sets the style before the
 * window exists and destroys the window before the old style returns, so a window lives under a
 * single style. Most checks grab a widget as an image and compare pixels or whole pictures, while
 * the layout check compares rectangles. The grabbed pictures of the indicator and the window are
 * also saved under names that carry the look.
 */
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
struct StatusLabel {
    // Ratio of the relative luminances of two colours, the same whichever comes first. It runs
    // from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05) = 21.
    static double contrast(const QColor& a, const QColor& b) {
        auto l = [](const QColor& c) {
            // Undoes the sRGB curve of a channel from 0 to 1, since luminance adds up only in
            // linear light. Dark values take the straight part of the curve, the others the power.
            auto f = [](double x) {
                return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * f(c.redF()) + 0.7152 * f(c.greenF()) + 0.0722 * f(c.blueF());
        };
        double x = l(a), y = l(b);
        return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
    }
};
#include "pairs/stringsequence.hpp"
#include "window/listboxview.hpp"
#include "window/looks.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// The program's window under one look, the application's style put back afterwards.
class LookTest : public ::testing::TestWithParam<Look> {
protected:
    // Read while the fixture is constructed, so before SetUp changes the style.
    QString before = QApplication::style()->name();
    // Declared before the window, which is handed these dialogs and so must be destroyed first.
    FakeDialogs dialogs;
    // Empty until SetUp has set the style, so that the window is built under it.
    std::optional<Main> window;

    void SetUp() override {
        // setStyle returns null for a name it does not know; the test then ends here with no
        // window built.
        ASSERT_NE(QApplication::setStyle(GetParam().style), nullptr)
            << "no style " << GetParam().name;
        window.emplace(dialogs);
        if (GetParam().dark) {
            window->setPalette(darkpalette());
        }
        window->show();
        // Grabs and focus checks need a window that is on screen and active, so each state is
        // waited for before the body runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&*window));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&*window));
    }
    void TearDown() override {
        // The window goes while its style is still set. After a failed SetUp the optional may be
        // empty, and reset then does nothing.
        window.reset();
        QApplication::setStyle(before);
    }

    template <typename Kind = QWidget>
    Kind* control(const char* name) const {
        return testing::control<Kind>(*window, name);
    }
};

TEST_P(LookTest, StatusTextReadsOnItsBackgroundAtAContrastOfAtLeastFourAndAHalf) {
    window->setindicator("Duplicate Log Values Removed");
    // RGB32 has no transparency, so the pixels compare as plain opaque colours.
    const QImage shown =
        control("indicator")->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A pixel just inside the corner, clear of the text, stands for the background.
    const QColor back = shown.pixelColor(1, 1);
    // The text's colour is that of its strongest pixels, inside the smoothed edges of its strokes.
    QColor text = back;
    // The search starts from the background itself, at a contrast of 1, so a label that draws no
    // text fails the bound of 4.5.
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            if (StatusLabel::contrast(pixel, back) > StatusLabel::contrast(text, back)) {
                text = pixel;
            }
        }
    }
    EXPECT_GE(StatusLabel::contrast(text, back), 4.5)
        << text.name().toStdString() << " on " << back.name().toStdString();
    shown.save(QDir(QStringLiteral(LOGUTIL_RENDER_DIR))
                   .filePath(QString::fromStdString("indicator-" + GetParam().name + ".png")));
}

TEST_P(LookTest, OptionButtonsHoldTheirWholeMarkWithTheCaptionOutsideAndOverlapNothing) {
    for (const char* name : {"Option1", "Option2"}) {
        SCOPED_TRACE(name);
        auto* option = control<QRadioButton>(name);
        const auto [mark, caption] = optionparts(option);
        EXPECT_TRUE(option->rect().contains(mark))
            << "the mark is " << mark.width() << " by " << mark.height() << " pixels";
        // A button of width 16 covers x from 0 to 15, so a caption starting at 16 is already
        // outside it.
        EXPECT_GE(caption.left(), option->width());
        // Geometry is relative to the parent, so the button is compared only with its siblings,
        // the direct children of the window.
        for (const QWidget* other : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != option && other->isVisible()) {
                EXPECT_FALSE(option->geometry().intersects(other->geometry()))
                    << other->objectName().toStdString();
            }
        }
    }
}

TEST_P(LookTest, FocusedControlShowsItsFocusMarkFromTheStart) {
    QWidget* exit = control("exitbutton");
    ASSERT_EQ(QApplication::focusWidget(), exit);
    QStyleOptionButton state;
    state.initFrom(exit);
    EXPECT_TRUE(state.state.testFlag(QStyle::State_HasFocus));
    // Styles may hold the focus mark back until the keyboard has moved the focus. This flag, taken
    // from the window by initFrom, must therefore be set with no key pressed.
    EXPECT_TRUE(state.state.testFlag(QStyle::State_KeyboardFocusChange));
    const QImage focused = exit->grab().toImage();
    control("logopenbutton")->setFocus();
    const QImage unfocused = exit->grab().toImage();
    EXPECT_NE(focused, unfocused) << "the Exit button looks the same with the focus and without";
}

// The focus shows on the box's frame, beside and apart from the mark of its current row.
TEST_P(LookTest, AListBoxWithTheFocusShowsAFocusFrameWithAndWithoutACurrentRow) {
    window->setlist(ListBox::aliaswindow, StringSequence{"Sparrow", "Osprey"}, 2);
    window->setlist(ListBox::ipwindow, StringSequence{"192.0.2.17", "192.0.2.18"}, 2);
    for (const char* name : {"aliaswindow", "ipwindow"}) {
        SCOPED_TRACE(name);
        auto* box = control<ListBoxView>(name);
        // The pass without a current row must come first, because the click of the second pass
        // leaves one behind.
        for (const bool current : {false, true}) {
            SCOPED_TRACE(current ? "with a current row" : "with no current row");
            control("exitbutton")->setFocus();
            if (current) {
                const QRect row = box->rowrect(1);
                QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, row.center());
                // The click can take the focus into the box, and the picture without focus is
                // still to be taken.
                control("exitbutton")->setFocus();
            }
            const QImage without = box->grab().toImage();
            box->setFocus();
            ASSERT_TRUE(box->hasFocus());
            QImage with = box->grab().toImage();
            ASSERT_EQ(with.size(), without.size());
            // Blank out the current row: what differs beyond it is the frame.
            const QRect row = box->rowrect(1).translated(box->viewport()->pos());
            QPainter blank(&with);
            if (current) {
                blank.drawImage(row, without, row);
            }
            // The painter must let go of the image before the image is compared.
            blank.end();
            EXPECT_NE(with, without) << "the box looks the same with the focus and without";
        }
    }
}

TEST_P(LookTest, WindowIsRenderedForAPersonToLookAt) {
    window->setindicator("Duplicate Log Values Removed");
    const QImage picture = window->grab().toImage();
    const QString path =
        QDir(QStringLiteral(LOGUTIL_RENDER_DIR))
            .filePath(QString::fromStdString("window-" + GetParam().name + ".png"));
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
}

// The look's name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores; looks() strips the rest from style names.
INSTANTIATE_TEST_SUITE_P(Looks, LookTest, ::testing::ValuesIn(looks()),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace logutil::testing
