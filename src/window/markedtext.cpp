/*
 * Measuring, shortening and painting all go through a RowText of the current font, so the width
 * compared is the width drawn.
 */
#include "window/markedtext.hpp"

#include <QPainter>

#include "window/rowtext.hpp"

namespace logutil {

MarkedText::MarkedText(QWidget* parent) : QWidget(parent) {
    // The ignored width lets a long text be shortened in painting instead of widening the window
    // around it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setVisible(false);
}

void MarkedText::settext(const QString& text) {
    text_ = text;
    setVisible(RowText::hasmarks(text));
    // Needed where the widget stays visible, since setVisible then changes nothing and the old
    // text would remain.
    update();
}

QSize MarkedText::sizeHint() const {
    return {RowText(font()).width(text_), fontMetrics().height() + 2};
}

void MarkedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const RowText drawing(font());
    const QString shown =
        drawing.width(text_) <= width() ? text_ : drawing.elided(text_, std::max(width(), 0));
    drawing.draw(painter, QPoint(0, 1 + fontMetrics().ascent()), shown,
                 palette().color(QPalette::WindowText), palette().color(QPalette::Window));
}

}  // namespace logutil
