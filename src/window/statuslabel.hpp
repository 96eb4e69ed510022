#pragma once

#include <QLabel>

namespace logutil {

// The status label: its text on the recessed grey of the palette, in whichever of the palette's
// text colours reads best there, chosen again whenever the palette or the style changes. A
// palette with no colour readable on that grey shows the text as the window shows its own.
// A text wider than the label shows its start and its end with an ellipsis between them, and
// whole in its tooltip; the label's text stays the whole text. A text that quotes a name with
// characters that draw nothing or alike shows them with the marks of the list boxes.
class StatusLabel : public QLabel {
    Q_OBJECT

public:
    explicit StatusLabel(QWidget* parent);

    // The contrast of two colours as the web's accessibility guidelines measure it, from 1 for
    // the same colour to 21 for black on white; 4.5 is the least that they call readable.
    static double contrast(const QColor& one, const QColor& other);

    // The text as the label shows it in its width.
    QString shown() const;

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void choosecolours();
};

}  // namespace logutil
