#include "window/listboxaccessible.hpp"

#include <QWidget>

#include "window/listboxview.hpp"

namespace logutil {

ListBoxAccessible::ListBoxAccessible(ListBoxView* view)
    : QAccessibleWidget(view, QAccessible::List) {}

ListBoxView* ListBoxAccessible::view() const {
    return static_cast<ListBoxView*>(widget());
}

int ListBoxAccessible::childCount() const {
    return view()->count();
}

QAccessibleInterface* ListBoxAccessible::child(int index) const {
    if (index < 0 || index >= view()->count()) {
        return nullptr;
    }
    return view()->accessiblerow(index);
}

int ListBoxAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* row = dynamic_cast<const ListBoxRowAccessible*>(child);
    if (row == nullptr || !row->isValid() || row->parent() != this) {
        return -1;
    }
    return row->row();
}

QAccessibleInterface* ListBoxAccessible::childAt(int x, int y) const {
    const std::int32_t row = view()->rowat(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return row < 0 ? nullptr : child(row);
}

QAccessibleInterface* ListBoxAccessible::focusChild() const {
    const std::int32_t current = view()->selection().current();
    if (!view()->hasFocus() || current < 0 || current >= view()->count()) {
        return nullptr;
    }
    return child(current);
}

QAccessible::State ListBoxAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiSelectable = true;
    state.extSelectable = true;
    return state;
}

ListBoxRowAccessible::ListBoxRowAccessible(ListBoxView* view, std::int32_t row)
    : view_(view), row_(row) {}

bool ListBoxRowAccessible::isValid() const {
    return !view_.isNull() && row_ < view_->count();
}

QObject* ListBoxRowAccessible::object() const {
    return nullptr;
}

QWindow* ListBoxRowAccessible::window() const {
    return isValid() ? view_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* ListBoxRowAccessible::childAt(int, int) const {
    return nullptr;
}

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
    if (place.isEmpty()) {
        return {};
    }
    return {view_->viewport()->mapToGlobal(place.topLeft()), place.size()};
}

QAccessible::Role ListBoxRowAccessible::role() const {
    return QAccessible::ListItem;
}

QAccessible::State ListBoxRowAccessible::state() const {
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state.selectable = true;
    state.focusable = true;
    state.readOnly = true;
    state.selected = view_->selection().isselected(row_);
    state.focused = view_->hasFocus() && view_->selection().current() == row_;
    state.invisible = view_->rowrect(row_).isEmpty();
    state.offscreen = state.invisible;
    return state;
}

QAccessibleInterface* listboxaccessible(const QString&, QObject* object) {
    auto* view = qobject_cast<ListBoxView*>(object);
    return view == nullptr ? nullptr : new ListBoxAccessible(view);
}

}  // namespace logutil
