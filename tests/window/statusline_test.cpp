#include <QHelpEvent>
#include <QImage>
#include <QToolTip>

#include "window/statuslabel.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// The columns of the status line that its text is painted in.
struct Ink {
    int left = -1;
    int right = -1;
};

class StatusLineTest : public WindowTest {
protected:
    StatusLabel* label = control<StatusLabel>("indicator");

    Ink ink() const {
        const QImage shown = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb back = shown.pixel(0, 0);
        Ink found;
        for (int x = 0; x < shown.width(); ++x) {
            for (int y = 0; y < shown.height(); ++y) {
                if (shown.pixel(x, y) != back) {
                    found.left = found.left < 0 ? x : found.left;
                    found.right = x;
                    break;
                }
            }
        }
        return found;
    }

    QString tooltip() const {
        // A tooltip fades out a moment after it is hidden.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        const QPoint at = label->rect().center();
        QHelpEvent event(QEvent::ToolTip, at, label->mapToGlobal(at));
        QApplication::sendEvent(label, &event);
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return text;
    }
};

// The longest entry the search takes, of the widest letter, is wider than the line.
TEST_F(StatusLineTest, ATooWideTextShowsItsStartAndItsEndAroundAnEllipsisAndWholeInItsTooltip) {
    const QString caption = QStringLiteral("Value: WWWWWWWWWWWWWWW NOT FOUND IN IP LIST");
    window.setindicator(caption.toStdString());
    EXPECT_EQ(label->text(), caption);
    const QString shown = label->shown();
    EXPECT_TRUE(shown.startsWith("Value: W")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("IN IP LIST")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    // Painted inside the line, not cut off at its two ends.
    const Ink painted = ink();
    EXPECT_GT(painted.left, 0);
    EXPECT_LT(painted.right, label->width() - 1);
    EXPECT_EQ(tooltip(), caption);
}

TEST_F(StatusLineTest, ATextThatFitsShowsWholeCentredAndHasNoTooltip) {
    window.setindicator("Duplicate Log Values Removed");
    EXPECT_EQ(label->shown(), "Duplicate Log Values Removed");
    const Ink painted = ink();
    EXPECT_GT(painted.left, 0);
    EXPECT_NEAR(painted.left, label->width() - 1 - painted.right, 3);
    EXPECT_EQ(tooltip(), QString());
}

// A search entry is quoted in the caption; what looks like markup in it is shown as typed.
TEST_F(StatusLineTest, AnEntryThatLooksLikeMarkupShowsAsTyped) {
    window.setindicator("Value: x NOT FOUND IN IP LIST");
    const Ink plain = ink();
    window.setindicator("Value: <b>x</b> NOT FOUND IN IP LIST");
    EXPECT_EQ(label->text(), "Value: <b>x</b> NOT FOUND IN IP LIST");
    const Ink markup = ink();
    EXPECT_GE((markup.right - markup.left) - (plain.right - plain.left),
              label->fontMetrics().horizontalAdvance("<b></b>") - 2);
}

}  // namespace
}  // namespace logutil::testing
