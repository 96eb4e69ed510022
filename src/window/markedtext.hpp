#pragma once

#include <QWidget>

namespace logutil {

// One line that shows a text as the list boxes draw a name, marks and all, and only while the
// text holds a mark: under an entry, it shows what a pasted name really holds.
class MarkedText : public QWidget {
    Q_OBJECT

public:
    explicit MarkedText(QWidget* parent);

    QString text() const { return text_; }
    void settext(const QString& text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace logutil
