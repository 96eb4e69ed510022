#include <QClipboard>
#include <QHelpEvent>
#include <QImage>
#include <QToolTip>
#include <string>
#include <vector>

#include "pairs/stringsequence.hpp"
#include "window/codepage.hpp"
#include "window/listboxview.hpp"
#include "window/rowtext.hpp"
#include "window/windowtest.hpp"

namespace logutil::testing {
namespace {

// What may stand between two letters of a name and draw nothing, or draw as another character
// does: nothing at all, the blank and the hyphen they could be taken for, each control character,
// the five bytes Windows-1252 leaves undefined, the no-break space and the soft hyphen.
std::vector<std::string> middles() {
    std::vector<std::string> all = {"", " ", "-"};
    for (int byte = 0; byte < 0x20; ++byte) {
        all.emplace_back(1, static_cast<char>(byte));
    }
    for (const int byte : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xA0, 0xAD}) {
        all.emplace_back(1, static_cast<char>(byte));
    }
    return all;
}

std::string shown(const std::string& middle) {
    return middle.empty() ? "nothing"
                          : "byte " + std::to_string(static_cast<unsigned char>(middle[0]));
}

class MarksTest : public WindowTest {
protected:
    ListBoxView* aliases = control<ListBoxView>("aliaswindow");

    // The picture of a row of that text in the window's font, selected or not.
    QImage rendered(const std::string& text, bool selected) {
        aliases->setrows(StringSequence{text}, 1);
        if (selected) {
            aliases->selectall();
        }
        return aliases->viewport()->grab(aliases->rowrect(0)).toImage();
    }

    QString tooltip(std::int32_t row) {
        // A tooltip fades out a moment after it is hidden.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        const QPoint at = aliases->rowrect(row).center();
        QHelpEvent event(QEvent::ToolTip, at, aliases->viewport()->mapToGlobal(at));
        QApplication::sendEvent(aliases->viewport(), &event);
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return text;
    }
};

TEST_F(MarksTest, RowsThatDifferOnlyInACharacterThatDrawsNothingOrAlikeNeverRenderTheSame) {
    const std::vector<std::string> between = middles();
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        std::vector<QImage> pictures;
        for (const std::string& middle : between) {
            pictures.push_back(rendered("A" + middle + "B", selected));
        }
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            for (std::size_t j = i + 1; j < pictures.size(); ++j) {
                EXPECT_NE(pictures[i], pictures[j]) << "A" << shown(between[i]) << "B and A"
                                                    << shown(between[j]) << "B look the same";
            }
        }
    }
}

// Blanks at the end of a name draw nothing either; those inside it move what follows.
TEST_F(MarksTest, RowsThatDifferOnlyInBlanksAtTheirEndNeverRenderTheSame) {
    const std::vector<std::string> rows = {"",       " ",        "  ",    "Wren",  "Wren ",
                                           "Wren  ", "Wren\xA0", " Wren", "Wr en", "Wr  en"};
    std::vector<QImage> pictures;
    for (const std::string& row : rows) {
        pictures.push_back(rendered(row, false));
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        for (std::size_t j = i + 1; j < pictures.size(); ++j) {
            EXPECT_NE(pictures[i], pictures[j])
                << "'" << rows[i] << "' and '" << rows[j] << "' look the same";
        }
    }
}

// The mark is a box of the text's colour, in the style's colours of a row and a selected row.
TEST_F(MarksTest, AMarkIsDrawnInTheColourOfTheRowsText) {
    const auto painted = [](const QImage& picture, const QColor& colour) {
        int count = 0;
        const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                count += pixels.pixelColor(x, y) == colour ? 1 : 0;
            }
        }
        return count;
    };
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        const QColor text =
            aliases->palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
        EXPECT_GE(painted(rendered("A\x81"
                                   "B",
                                   selected),
                          text),
                  painted(rendered("AB", selected), text) + 20);
    }
}

// A blank at the start or a second blank beside another is marked too: " Anne" and "Anne", or
// "An  ne" and "An ne", differ by a few pixels of room alone; a single blank inside is a blank.
TEST_F(MarksTest, ALeadingBlankAndBlanksSideBySideAreMarkedAndASingleBlankIsNot) {
    const QColor text = aliases->palette().color(QPalette::Text);
    const auto inked = [&](const std::string& row) {
        int count = 0;
        const QImage pixels = rendered(row, false).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                count += pixels.pixelColor(x, y) == text ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GE(inked(" Anne"), inked("Anne") + 20);
    EXPECT_GE(inked("An  ne"), inked("An ne") + 40) << "each blank of the two is marked";
    EXPECT_EQ(inked("An ne"), inked("Anne"));
    EXPECT_TRUE(RowText::hasmarks(QStringLiteral(" Anne")));
    EXPECT_TRUE(RowText::hasmarks(QStringLiteral("An  ne")));
    EXPECT_FALSE(RowText::hasmarks(QStringLiteral("An ne")));
}

TEST_F(MarksTest, CopiedRowsAreTheirExactCharacters) {
    StringSequence rows;
    std::string joined;
    for (const std::string& middle : middles()) {
        rows.push_back("A" + middle + "B");
        joined += "A" + middle + "B\n";
    }
    aliases->setrows(rows, static_cast<std::int32_t>(middles().size()));
    aliases->setFocus();
    QTest::keyClick(aliases, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(aliases, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, fromcodepage(joined));
    EXPECT_EQ(tocodepage(copied), joined);
}

// A row too wide for its box shows whole in its tooltip, with the same marks.
TEST_F(MarksTest, TheTooltipOfACutRowShowsTheSameMarks) {
    const std::string wide(60, 'M');
    aliases->setrows(StringSequence{"A\xA0" + wide, "A " + wide,
                                    "A\xA0"
                                    "B"},
                     3);
    const QString marked = tooltip(0);
    EXPECT_TRUE(marked.contains("&nbsp;A0&nbsp;</span>")) << marked.toStdString();
    EXPECT_TRUE(marked.contains(QToolTip::palette().color(QPalette::ToolTipText).name()));
    EXPECT_EQ(tooltip(1), QString::fromStdString("A " + wide));
    // A row that fits has no tooltip, marks or not.
    EXPECT_EQ(tooltip(2), QString());
}

}  // namespace
}  // namespace logutil::testing
