#pragma once

#include <QAccessibleWidget>
#include <QPointer>
#include <cstdint>

namespace logutil {

class ListBoxView;

// What screen readers learn of a list box: a list whose children are its rows, each with its
// text, its place on screen and whether it is selected. Rows are made as a reader asks for
// them, so a million rows cost nothing until one is read.
class ListBoxAccessible : public QAccessibleWidget {
public:
    explicit ListBoxAccessible(ListBoxView* view);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessible::State state() const override;

private:
    ListBoxView* view() const;
};

// One row of a list box.
class ListBoxRowAccessible : public QAccessibleInterface {
public:
    ListBoxRowAccessible(ListBoxView* view, std::int32_t row);

    std::int32_t row() const { return row_; }

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;

private:
    QPointer<ListBoxView> view_;
    std::int32_t row_;
};

// The factory Qt asks for the interface of a list box.
QAccessibleInterface* listboxaccessible(const QString& classname, QObject* object);

}  // namespace logutil
