#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringView>

class QPainter;
class QPalette;

namespace logutil {

// How the window draws a name: the rows of the list boxes, the status line, the search entry's
// echo. A character that draws nothing, or draws as another one does (a control character, a byte
// Windows-1252 leaves undefined, the no-break space, the soft hyphen, a blank at the start or the
// end, blanks side by side), is drawn as a mark of its own: its byte's two hex digits, small, on a
// box of the text's colour, so that no two different names look alike. The text itself keeps the
// characters.
class RowText {
public:
    explicit RowText(const QFont& font);

    static bool hasmarks(QStringView text);
    // The widest a character draws, mark or glyph.
    int widestcharacter() const;
    int width(QStringView text) const;
    // The longest start of text that fits width with an ellipsis after it, and the ellipsis.
    QString elided(QStringView text, int width) const;
    // Draws text from a point of its baseline, the marks in the colour of the text with the
    // background's colour for their digits.
    void draw(QPainter& painter, QPoint baseline, QStringView text, const QColor& colour,
              const QColor& background) const;

    // The text as a tooltip shows it, with the same marks in the tooltip's colours.
    static QString tooltip(QStringView text, const QPalette& colours);

private:
    static bool drawsasmark(QChar c);
    static QString digits(QChar c);
    int markwidth(QChar c) const;
    // Calls run(start, length, marked) for each run of plain characters and for each mark.
    template <typename Run>
    static void runs(QStringView text, Run run);

    QFont font_;
    QFontMetrics metrics_;
    QFont markfont_;
    QFontMetrics markmetrics_;
};

}  // namespace logutil
