#pragma once

#include <QPushButton>

namespace logutil {

// A push button whose caption breaks at blanks onto more lines, centred, when it is wider than
// the button: the window's button column is narrower than its longest captions. With the focus,
// it is pressed by Enter as well as by Space.
class CommandButton : public QPushButton {
    Q_OBJECT

public:
    CommandButton(const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace logutil
