#include "window/rowtext.hpp"

#include <QPainter>
#include <QPalette>
#include <algorithm>

namespace logutil {

namespace {

constexpr QChar ellipsis(0x2026);
// Room between a mark's box and its digits, and between the box and the characters beside it.
constexpr int markpadding = 2;
constexpr int markgap = 1;

QFont smaller(QFont font) {
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * 0.75);
    } else {
        font.setPixelSize(std::max(font.pixelSize() * 3 / 4, 6));
    }
    return font;
}

}  // namespace

RowText::RowText(const QFont& font)
    : font_(font), metrics_(font), markfont_(smaller(font)), markmetrics_(markfont_) {}

bool RowText::drawsasmark(QChar c) {
    switch (c.unicode()) {
        case 0x7F:
        case 0x81:
        case 0x8D:
        case 0x8F:
        case 0x90:
        case 0x9D:
        case 0xA0:
        case 0xAD:
            return true;
        default:
            return c.unicode() < 0x20;
    }
}

QString RowText::digits(QChar c) {
    return QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
}

int RowText::markwidth(QChar c) const {
    return markmetrics_.horizontalAdvance(digits(c)) + 2 * (markpadding + markgap);
}

int RowText::widestcharacter() const {
    return std::max(metrics_.maxWidth(), markmetrics_.maxWidth() * 2 + 2 * (markpadding + markgap));
}

bool RowText::hasmarks(QStringView text) {
    return text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' ')) ||
           text.contains(QLatin1String("  ")) ||
           std::any_of(text.begin(), text.end(), &drawsasmark);
}

template <typename Run>
void RowText::runs(QStringView text, Run run) {
    // Blanks at the end draw nothing, so "Wren " would look like "Wren"; one at the start or a
    // second beside another only moves the text by a few pixels, so " Wren" or "Wr  en" would
    // look like "Wren" or "Wr en" unless set beside it.
    const auto blank = [&text](qsizetype i) {
        return i >= 0 && i < text.size() && text[i] == QLatin1Char(' ');
    };
    qsizetype blanks = text.size();
    while (blank(blanks - 1)) {
        --blanks;
    }
    qsizetype leading = 0;
    while (blank(leading)) {
        ++leading;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool markedblank =
            blank(i) && (i >= blanks || i < leading || blank(i - 1) || blank(i + 1));
        if (markedblank || drawsasmark(text[i])) {
            if (i > start) {
                run(start, i - start, false);
            }
            run(i, 1, true);
            start = i + 1;
        }
    }
    if (start < text.size()) {
        run(start, text.size() - start, false);
    }
}

int RowText::width(QStringView text) const {
    int total = 0;
    runs(text, [&](qsizetype start, qsizetype length, bool marked) {
        total += marked ? markwidth(text[start])
                        : metrics_.horizontalAdvance(text.sliced(start, length).toString());
    });
    return total;
}

QString RowText::elided(QStringView text, int width) const {
    // The widths of starts grow with their length: the longest that fits is found by halving.
    qsizetype fits = 0;
    qsizetype above = text.size() + 1;
    while (above - fits > 1) {
        const qsizetype middle = fits + (above - fits) / 2;
        if (this->width(QString(text.first(middle).toString() + ellipsis)) <= width) {
            fits = middle;
        } else {
            above = middle;
        }
    }
    return text.first(fits).toString() + ellipsis;
}

void RowText::draw(QPainter& painter, QPoint baseline, QStringView text, const QColor& colour,
                   const QColor& background) const {
    painter.save();
    int x = baseline.x();
    runs(text, [&](qsizetype start, qsizetype length, bool marked) {
        if (!marked) {
            const QString plain = text.sliced(start, length).toString();
            painter.setFont(font_);
            painter.setPen(colour);
            painter.drawText(QPoint(x, baseline.y()), plain);
            x += metrics_.horizontalAdvance(plain);
            return;
        }
        const QChar c = text[start];
        const int advance = markwidth(c);
        // The box stands on the baseline and reaches the height of the text's capitals.
        const int top = baseline.y() - metrics_.capHeight() - markpadding;
        const QRect box(x + markgap, top, advance - 2 * markgap, baseline.y() + markpadding - top);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(box), 2, 2);
        painter.setFont(markfont_);
        painter.setPen(background);
        painter.drawText(box, Qt::AlignCenter, digits(c));
        x += advance;
    });
    painter.restore();
}

QString RowText::tooltip(QStringView text, const QPalette& colours) {
    const QString mark =
        QStringLiteral(
            "<span style=\"background-color:%1; color:%2; font-size:small\">&nbsp;%3"
            "&nbsp;</span>")
            .arg(colours.color(QPalette::ToolTipText).name(),
                 colours.color(QPalette::ToolTipBase).name());
    // Blanks are kept as they stand: two of them are not one.
    QString html = QStringLiteral("<p style=\"white-space:pre-wrap\">");
    runs(text, [&](qsizetype start, qsizetype length, bool marked) {
        html += marked ? mark.arg(digits(text[start]))
                       : text.sliced(start, length).toString().toHtmlEscaped();
    });
    return html + QStringLiteral("</p>");
}

}  // namespace logutil
