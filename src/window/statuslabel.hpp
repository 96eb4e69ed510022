#pragma once

#include <QLabel>

namespace logutil {

// The status label: its text on the recessed grey of the palette, in whichever of the palette's
// text colours reads best there, chosen again whenever the palette or the style changes. A
// palette with no colour readable on that grey shows the text as the window shows its own.
class StatusLabel : public QLabel {
    Q_OBJECT

public:
    explicit StatusLabel(QWidget* parent);

    // The contrast of two colours as the web's accessibility guidelines measure it, from 1 for
    // the same colour to 21 for black on white; 4.5 is the least that they call readable.
    static double contrast(const QColor& one, const QColor& other);

protected:
    void changeEvent(QEvent* event) override;

private:
    void choosecolours();
};

}  // namespace logutil
