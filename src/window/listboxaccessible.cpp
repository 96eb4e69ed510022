/*
 * Turns the questions and commands of Qt's accessibility interfaces into calls on a ListBoxView,
 * keeping no copy of its texts or selection here. The box's interface gets its rows from the
 * view's accessiblerow, which registers each with Qt and keeps it by row number until the box is
 * repopulated or destroyed. A row holds only a guarded pointer to the view and its number, and
 * checks isValid before using the view. Changes to the selection go through the view, which raises
 * the events for them. The factory and the focus handler at the end are installed when the first
 * box is constructed.
 */
#include "window/listboxaccessible.hpp"

#include <QWidget>

#include "window/listboxview.hpp"

namespace logutil {

ListBoxAccessible::ListBoxAccessible(ListBoxView* view)
    : QAccessibleWidget(view, QAccessible::Table) {}

// The constructor takes nothing but a ListBoxView, so the cast needs no check.
ListBoxView* ListBoxAccessible::view() const {
    return static_cast<ListBoxView*>(widget());
}

// The table interface is a second base at its own address within the object, so this must be
// converted to it before it becomes a void pointer; the caller casts straight back to the table
// type.
void* ListBoxAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface) {
        return static_cast<QAccessibleTableInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

int ListBoxAccessible::childCount() const {
    return view()->count();
}

QAccessibleInterface* ListBoxAccessible::child(int index) const {
    // The view's accessiblerow makes an interface for whatever number it gets, so numbers outside
    // the box are stopped here.
    if (index < 0 || index >= view()->count()) {
        return nullptr;
    }
    return view()->accessiblerow(index);
}

int ListBoxAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* row = dynamic_cast<const ListBoxRowAccessible*>(child);
    // A row of another box has another parent, and so is no child of this one.
    if (row == nullptr || !row->isValid() || row->parent() != this) {
        return -1;
    }
    return row->row();
}

QAccessibleInterface* ListBoxAccessible::childAt(int x, int y) const {
    // Readers give screen coordinates, while rowat measures from the viewport's corner; it gives
    // -1 above or beside the rows and below the last one.
    const std::int32_t row = view()->rowat(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return row < 0 ? nullptr : child(row);
}

// With the focus but no current row, focusrow names row 0; only an empty box gives -1, which child
// turns into null.
QAccessibleInterface* ListBoxAccessible::focusChild() const {
    return view()->hasFocus() ? child(view()->focusrow()) : nullptr;
}

QAccessible::State ListBoxAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiSelectable = true;
    state.extSelectable = true;
    // A row holds the focus whenever there is one; a reader that takes the box itself for the
    // focus would speak it by going through all of its rows.
    state.focused = state.focused && view()->focusrow() < 0;
    return state;
}

QString ListBoxAccessible::selectallaction() {
    return QStringLiteral("Select All");
}

QStringList ListBoxAccessible::actionNames() const {
    return QStringList(selectallaction()) + QAccessibleWidget::actionNames();
}

void ListBoxAccessible::doAction(const QString& action) {
    if (action == selectallaction()) {
        view()->selectall();
        return;
    }
    QAccessibleWidget::doAction(action);
}

QAccessibleInterface* ListBoxAccessible::caption() const {
    return nullptr;
}

QAccessibleInterface* ListBoxAccessible::summary() const {
    return nullptr;
}

QAccessibleInterface* ListBoxAccessible::cellAt(int row, int column) const {
    return column == 0 ? child(row) : nullptr;
}

int ListBoxAccessible::selectedCellCount() const {
    return selectedRowCount();
}

// Makes an interface for each selected row that has none yet, so the cost grows with the
// selection; selectedrow fetches a single one.
QList<QAccessibleInterface*> ListBoxAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    for (const int row : selectedRows()) {
        cells.append(child(row));
    }
    return cells;
}

// The one column goes by the accessible name of the box.
QString ListBoxAccessible::columnDescription(int column) const {
    return column == 0 ? text(QAccessible::Name) : QString();
}

QString ListBoxAccessible::rowDescription(int) const {
    return {};
}

// The selection is told in rows alone: even with every row selected, no column counts as selected.
int ListBoxAccessible::selectedColumnCount() const {
    return 0;
}

int ListBoxAccessible::selectedRowCount() const {
    return view()->selection().selectedcount();
}

int ListBoxAccessible::columnCount() const {
    return 1;
}

int ListBoxAccessible::rowCount() const {
    return view()->count();
}

QList<int> ListBoxAccessible::selectedColumns() const {
    return {};
}

QList<int> ListBoxAccessible::selectedRows() const {
    QList<int> rows;
    view()->selection().foreachselected([&](std::int32_t row) {
        // Linked boxes share one selection, so it may name rows past the end of the shorter box:
        // with 3 rows here, a selected row 4 is left out.
        if (row < view()->count()) {
            rows.append(row);
        }
    });
    return rows;
}

bool ListBoxAccessible::isColumnSelected(int) const {
    return false;
}

bool ListBoxAccessible::isRowSelected(int row) const {
    return row < view()->count() && view()->selection().isselected(row);
}

// Adds the row to the selection and keeps the others. The result says whether the row exists, so
// it is true for a row already selected too.
bool ListBoxAccessible::selectRow(int row) {
    if (row < 0 || row >= view()->count()) {
        return false;
    }
    view()->setrowselected(row, true);
    return true;
}

bool ListBoxAccessible::selectColumn(int column) {
    return column == 0 && selectall();
}

bool ListBoxAccessible::unselectRow(int row) {
    if (row < 0 || row >= view()->count()) {
        return false;
    }
    view()->setrowselected(row, false);
    return true;
}

QAccessibleInterface* ListBoxAccessible::selectedrow(int n) const {
    const std::int32_t row = view()->selection().nthselected(n);
    return row < 0 ? nullptr : child(row);
}

bool ListBoxAccessible::selectall() {
    // An empty box answers false before the view is called, so no selection events are raised.
    if (view()->count() == 0) {
        return false;
    }
    view()->selectall();
    return true;
}

bool ListBoxAccessible::clearselection() {
    if (view()->count() == 0) {
        return false;
    }
    view()->clearselection();
    return true;
}

bool ListBoxAccessible::unselectColumn(int) {
    return false;
}

// Repopulating the box drops the interfaces of its rows before it raises the event.
void ListBoxAccessible::modelChange(QAccessibleTableModelChangeEvent*) {}

ListBoxRowAccessible::ListBoxRowAccessible(ListBoxView* view, std::int32_t row)
    : view_(view), row_(row) {}

void* ListBoxRowAccessible::interface_cast(QAccessible::InterfaceType type) {
    switch (type) {
        case QAccessible::TableCellInterface:
            return static_cast<QAccessibleTableCellInterface*>(this);
        case QAccessible::ActionInterface:
            return static_cast<QAccessibleActionInterface*>(this);
        default:
            return nullptr;
    }
}

// The pointer turns null when the view is destroyed. Only the upper bound needs a test, as child
// refuses negative numbers before a row is made.
bool ListBoxRowAccessible::isValid() const {
    return !view_.isNull() && row_ < view_->count();
}

// A row has no QObject by which Qt could find its interface, so the view keeps the registered ids
// and deletes the interfaces itself.
QObject* ListBoxRowAccessible::object() const {
    return nullptr;
}

QWindow* ListBoxRowAccessible::window() const {
    return isValid() ? view_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* ListBoxRowAccessible::childAt(int, int) const {
    return nullptr;
}

// Qt keeps one interface for each view, so this is the same pointer at every call, which
// indexOfChild relies on.
QAccessibleInterface* ListBoxRowAccessible::parent() const {
    return isValid() ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
}

QAccessibleInterface* ListBoxRowAccessible::child(int) const {
    return nullptr;
}

int ListBoxRowAccessible::childCount() const {
    return 0;
}

int ListBoxRowAccessible::indexOfChild(const QAccessibleInterface*) const {
    return -1;
}

QString ListBoxRowAccessible::text(QAccessible::Text t) const {
    if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) {
        return {};
    }
    return view_->rowtext(row_);
}

void ListBoxRowAccessible::setText(QAccessible::Text, const QString&) {}

QRect ListBoxRowAccessible::rect() const {
    if (!isValid()) {
        return {};
    }
    const QRect place = view_->rowrect(row_);
    // A row scrolled out of view has an empty place at 0, 0; mapped, it would pass for the
    // viewport's top left corner.
    if (place.isEmpty()) {
        return {};
    }
    return {view_->viewport()->mapToGlobal(place.topLeft()), place.size()};
}

QAccessible::Role ListBoxRowAccessible::role() const {
    return QAccessible::Cell;
}

QAccessible::State ListBoxRowAccessible::state() const {
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state.selectable = true;
    state.readOnly = true;
    state.selected = view_->selection().isselected(row_);
    state.focusable = true;
    state.focused = view_->hasFocus() && view_->focusrow() == row_;
    // A row counts as visible when its top lies inside the viewport: with rows 20 pixels high in a
    // viewport of 50, the third, at 40, is visible though cut, and the fourth, at 60, is not.
    state.invisible = view_->rowrect(row_).isEmpty();
    state.offscreen = state.invisible;
    return state;
}

bool ListBoxRowAccessible::isSelected() const {
    return isValid() && view_->selection().isselected(row_);
}

QList<QAccessibleInterface*> ListBoxRowAccessible::columnHeaderCells() const {
    return {};
}

QList<QAccessibleInterface*> ListBoxRowAccessible::rowHeaderCells() const {
    return {};
}

int ListBoxRowAccessible::columnIndex() const {
    return 0;
}

int ListBoxRowAccessible::rowIndex() const {
    return row_;
}

int ListBoxRowAccessible::columnExtent() const {
    return 1;
}

int ListBoxRowAccessible::rowExtent() const {
    return 1;
}

QAccessibleInterface* ListBoxRowAccessible::table() const {
    return parent();
}

QStringList ListBoxRowAccessible::actionNames() const {
    return isValid() ? QStringList(toggleAction()) : QStringList();
}

// Toggling a row selects or clears it alone, the rest of the selection kept, as Ctrl+Space does.
void ListBoxRowAccessible::doAction(const QString& action) {
    if (isValid() && action == toggleAction()) {
        view_->setrowselected(row_, !isSelected());
    }
}

QStringList ListBoxRowAccessible::keyBindingsForAction(const QString& action) const {
    return action == toggleAction() ? QStringList(QStringLiteral("Ctrl+Space")) : QStringList();
}

// Null for any other object lets Qt go on to its other factories. Qt registers the interface
// returned and owns it from then on.
QAccessibleInterface* listboxaccessible(const QString&, QObject* object) {
    auto* view = qobject_cast<ListBoxView*>(object);
    return view == nullptr ? nullptr : new ListBoxAccessible(view);
}

namespace {

// The handler that was in place before listboxfocus, or null if there was none.
QAccessible::UpdateHandler nexthandler = nullptr;

// Hands the event on as if no handler were installed: to the handler before, or to the platform.
void handon(QAccessibleEvent* event) {
    // Qt calls the installed handler from updateAccessibility, so listboxfocus has to be out of
    // the way during the call, or it would call itself without end.
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nexthandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

void listboxfocus(QAccessibleEvent* event) {
    auto* view = qobject_cast<ListBoxView*>(event->object());
    // A negative child means the box itself. Events that already name a row pass unchanged, as
    // does the focus of an empty box, which has no row to name.
    if (event->type() == QAccessible::Focus && view != nullptr && event->child() < 0 &&
        view->focusrow() >= 0) {
        QAccessibleEvent row(view, QAccessible::Focus);
        row.setChild(view->focusrow());
        handon(&row);
        return;
    }
    handon(event);
}

}  // namespace

// A second call would store listboxfocus as its own next handler, and handon would then never come
// to an end.
void installlistboxfocus() {
    nexthandler = QAccessible::installUpdateHandler(&listboxfocus);
}

}  // namespace logutil
