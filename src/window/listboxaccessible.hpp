#pragma once

#include <QAccessibleWidget>
#include <QPointer>
#include <cstdint>

namespace logutil {

class ListBoxView;

// What screen readers learn of a list box: a table of one column whose children are its rows,
// each a cell with its text, its place on screen and whether it is selected. A reader takes the
// number of rows from the table, where it would count the children of a list one by one, which
// takes minutes for a million rows. Rows are made as a reader asks for them, so a million rows
// cost nothing until one is read. The table gives the selected rows and selects or clears a
// row; its action selects all rows.
class ListBoxAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ListBoxAccessible(ListBoxView* view);

    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

    QAccessibleInterface* caption() const override;
    QAccessibleInterface* summary() const override;
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The name of the action that selects every row.
    static QString selectallaction();

    // What a screen reader's selection interface asks beside the table's: the row that is the
    // nth selected one (null past the last), and every row selected or cleared at once; false
    // where there is no row.
    QAccessibleInterface* selectedrow(int n) const;
    bool selectall();
    bool clearselection();

private:
    ListBoxView* view() const;
};

// One row of a list box: a cell of the box's one column, whose action selects or clears it.
class ListBoxRowAccessible : public QAccessibleInterface,
                             public QAccessibleTableCellInterface,
                             public QAccessibleActionInterface {
public:
    ListBoxRowAccessible(ListBoxView* view, std::int32_t row);

    std::int32_t row() const { return row_; }

    void* interface_cast(QAccessible::InterfaceType type) override;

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

    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override;
    int rowIndex() const override;
    int columnExtent() const override;
    int rowExtent() const override;
    QAccessibleInterface* table() const override;

    QStringList actionNames() const override;
    void doAction(const QString& action) override;
    QStringList keyBindingsForAction(const QString& action) const override;

private:
    QPointer<ListBoxView> view_;
    std::int32_t row_;
};

// The factory Qt asks for the interface of a list box.
QAccessibleInterface* listboxaccessible(const QString& classname, QObject* object);

// Installed once as the handler of Qt's accessibility events: the focus that Qt reports for a
// list box itself whenever the box takes the focus goes to the row the keys act on instead,
// as screen readers that take the box for the focus speak it by going through all its rows.
void installlistboxfocus();

}  // namespace logutil
