#pragma once

#include <QLabel>

class QRadioButton;

namespace logutil {

// The visible text beside an option button's mark: a click on it clicks the option, as a click on
// the mark does, since users take the words beside a mark to be part of it. It never takes the
// keyboard focus itself.
class OptionLabel : public QLabel {
    Q_OBJECT

public:
    OptionLabel(const QString& caption, QRadioButton* option, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRadioButton* option_;
    bool pressed_ = false;
};

}  // namespace logutil
