#include "window/optionlabel.hpp"

#include <QMouseEvent>
#include <QRadioButton>

namespace logutil {

OptionLabel::OptionLabel(const QString& caption, QRadioButton* option, QWidget* parent)
    : QLabel(caption, parent), option_(option) {}

void OptionLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    if (pressed_) {
        option_->setFocus(Qt::MouseFocusReason);
    }
    event->accept();
}

void OptionLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a press and a release both on the label, as for a button.
    const bool clicked = pressed_ && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (clicked) {
        option_->click();
    }
}

}  // namespace logutil
