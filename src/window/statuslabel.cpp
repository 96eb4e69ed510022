#include "window/statuslabel.hpp"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <cmath>

#include "window/rowtext.hpp"

namespace logutil {

namespace {

constexpr double readable = 4.5;

// The relative luminance of a colour, from its gamma-encoded red, green and blue.
double luminance(const QColor& colour) {
    const auto linear = [](float channel) {
        return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// The contrast of the text role on the background role in the palette, the text laid over the
// background as painted when it is partly transparent, and the lower of the window active and
// inactive.
double rolecontrast(const QPalette& palette, QPalette::ColorRole text, QPalette::ColorRole back) {
    double lowest = 21;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor under = palette.color(group, back);
        const QColor over = palette.color(group, text);
        const auto blend = [&](float top, float bottom) {
            return top * over.alphaF() + bottom * (1 - over.alphaF());
        };
        const QColor painted =
            QColor::fromRgbF(blend(over.redF(), under.redF()), blend(over.greenF(), under.greenF()),
                             blend(over.blueF(), under.blueF()));
        lowest = std::min(lowest, StatusLabel::contrast(painted, under));
    }
    return lowest;
}

}  // namespace

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(true);
    // A caption may quote what the user typed, which is shown as typed, never as markup.
    setTextFormat(Qt::PlainText);
    choosecolours();
}

double StatusLabel::contrast(const QColor& one, const QColor& other) {
    const double first = luminance(one);
    const double second = luminance(other);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

void StatusLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        choosecolours();
    }
    QLabel::changeEvent(event);
}

void StatusLabel::choosecolours() {
    // Qt's palette has no application workspace colour; Dark is its grey for recessed areas.
    // Light, the text role Qt pairs with it, reads poorly on it in many palettes, so the first
    // readable one of these is taken, the window's own text colour first, as the style made it.
    const QPalette& colours = palette();
    constexpr std::array texts = {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                  QPalette::Light, QPalette::Shadow};
    const auto readableone = std::find_if(texts.begin(), texts.end(), [&](auto role) {
        return rolecontrast(colours, role, QPalette::Dark) >= readable;
    });
    const bool ongrey = readableone != texts.end();
    const QPalette::ColorRole back = ongrey ? QPalette::Dark : QPalette::Window;
    const QPalette::ColorRole text = ongrey ? *readableone : QPalette::WindowText;
    // Setting a role raises a change of the palette again; set only what changes, that ends it.
    if (backgroundRole() != back) {
        setBackgroundRole(back);
    }
    if (foregroundRole() != text) {
        setForegroundRole(text);
    }
}

QString StatusLabel::shown() const {
    const int width = contentsRect().width();
    // A caption that quotes a name is drawn with the marks of the list boxes, cut at its end.
    if (RowText::hasmarks(text())) {
        const RowText drawing(font());
        return drawing.width(text()) <= width ? text() : drawing.elided(text(), width);
    }
    const QFontMetrics metrics = fontMetrics();
    return metrics.horizontalAdvance(text()) <= width
               ? text()
               : metrics.elidedText(text(), Qt::ElideMiddle, width);
}

bool StatusLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const QString whole = text();
        if (shown() != whole) {
            const auto* help = static_cast<QHelpEvent*>(event);
            QString tip = whole;
            if (RowText::hasmarks(whole)) {
                tip = RowText::tooltip(whole, QToolTip::palette());
            } else if (Qt::mightBeRichText(whole)) {
                tip = Qt::convertFromPlainText(whole, Qt::WhiteSpaceNormal);
            }
            QToolTip::showText(help->globalPos(), tip, this, rect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QLabel::event(event);
}

void StatusLabel::paintEvent(QPaintEvent* event) {
    const QString text = shown();
    if (RowText::hasmarks(text)) {
        QPainter painter(this);
        drawFrame(&painter);
        const RowText drawing(font());
        const QRect area = contentsRect();
        const QFontMetrics metrics = fontMetrics();
        const QRect place = QStyle::alignedRect(layoutDirection(), alignment(),
                                                QSize(drawing.width(text), metrics.height()), area);
        drawing.draw(painter, QPoint(place.left(), place.top() + metrics.ascent()), text,
                     palette().color(foregroundRole()), palette().color(backgroundRole()));
        return;
    }
    if (text == this->text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), text, foregroundRole());
}

}  // namespace logutil
