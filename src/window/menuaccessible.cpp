/*
 * Presents a menu and its actions to screen readers as a tree of window, menu and items. The menu
 * makes an item's interface when it is first asked for, registers it with Qt and keeps the id, so
 * later questions about that action reach the same object. Queries by position or focus turn an
 * action into its index and go through child, sharing that store. Items hold guarded pointers and
 * give empty or invalid answers once the menu or the action is gone.
 */
#include "window/menuaccessible.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QWindow>

namespace logutil {

MenuAccessible::MenuAccessible(QMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

MenuAccessible::~MenuAccessible() {
    // Registered interfaces are held by Qt's accessibility cache, so they are released through
    // their ids, not deleted directly.
    for (const QAccessible::Id id : std::as_const(items_)) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

QMenu* MenuAccessible::menu() const {
    return static_cast<QMenu*>(widget());
}

QAccessibleInterface* MenuAccessible::parent() const {
    QWidget* opener = menu()->parentWidget();
    // The parent is the opener's top-level window, even where the opener is a control deep inside
    // it.
    return opener == nullptr ? QAccessibleWidget::parent()
                             : QAccessible::queryAccessibleInterface(opener->window());
}

int MenuAccessible::childCount() const {
    return static_cast<int>(menu()->actions().size());
}

// The children are the menu's actions, separators included, in the order Qt numbers them in
// the events it raises for the menu.
QAccessibleInterface* MenuAccessible::child(int index) const {
    const QList<QAction*> actions = menu()->actions();
    if (index < 0 || index >= actions.size()) {
        return nullptr;
    }
    QAction* action = actions[index];
    // Keyed by action, not by index, so an item keeps its interface when actions are inserted or
    // moved around it.
    const auto found = items_.constFind(action);
    if (found != items_.cend()) {
        return QAccessible::accessibleInterface(*found);
    }
    auto* item = new MenuItemAccessible(menu(), action);
    items_.insert(action, QAccessible::registerAccessibleInterface(item));
    return item;
}

int MenuAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // A popup menu is no item here. An object that is not an action casts to null below, which the
    // list does not hold, so it gives -1 as well.
    if (child == nullptr || child->role() == QAccessible::PopupMenu) {
        return -1;
    }
    return static_cast<int>(menu()->actions().indexOf(qobject_cast<QAction*>(child->object())));
}

QAccessibleInterface* MenuAccessible::childAt(int x, int y) const {
    // Readers ask in screen coordinates, while actionAt expects the menu's own.
    QAction* action = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
    return action == nullptr ? nullptr : child(static_cast<int>(menu()->actions().indexOf(action)));
}

QAccessibleInterface* MenuAccessible::focusChild() const {
    QAction* active = menu()->activeAction();
    return active == nullptr ? nullptr : child(static_cast<int>(menu()->actions().indexOf(active)));
}

MenuItemAccessible::MenuItemAccessible(QMenu* menu, QAction* action)
    : menu_(menu), action_(action) {}

void* MenuItemAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast must happen here: the action interface is a second base at its own address, and a
    // void pointer can no longer be adjusted by the caller.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
}

bool MenuItemAccessible::isValid() const {
    return !menu_.isNull() && !action_.isNull();
}

QObject* MenuItemAccessible::object() const {
    return action_.data();
}

QWindow* MenuItemAccessible::window() const {
    return isValid() ? menu_->windowHandle() : nullptr;
}

QAccessibleInterface* MenuItemAccessible::parent() const {
    return isValid() ? QAccessible::queryAccessibleInterface(menu_.data()) : nullptr;
}

QAccessibleInterface* MenuItemAccessible::child(int) const {
    return nullptr;
}

int MenuItemAccessible::childCount() const {
    return 0;
}

int MenuItemAccessible::indexOfChild(const QAccessibleInterface*) const {
    return -1;
}

QAccessibleInterface* MenuItemAccessible::childAt(int, int) const {
    return nullptr;
}

QString MenuItemAccessible::text(QAccessible::Text t) const {
    if (!isValid()) {
        return {};
    }
    switch (t) {
        // An ampersand goes unless another follows it: "&Copy" becomes "Copy", and "R&&D" becomes
        // "R&D".
        case QAccessible::Name:
            // The ampersand marks the mnemonic; a reader speaks the caption without it.
            return action_->text().remove(QRegularExpression(QStringLiteral("&(?!&)")));
        case QAccessible::Accelerator:
            return action_->shortcut().toString(QKeySequence::NativeText);
        default:
            return {};
    }
}

void MenuItemAccessible::setText(QAccessible::Text, const QString&) {}

QRect MenuItemAccessible::rect() const {
    if (!isValid()) {
        return {};
    }
    const QRect place = menu_->actionGeometry(action_.data());
    // Only the corner is mapped to the screen; the size is the same in both coordinate systems.
    return {menu_->mapToGlobal(place.topLeft()), place.size()};
}

QAccessible::Role MenuItemAccessible::role() const {
    return isValid() && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
}

QAccessible::State MenuItemAccessible::state() const {
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    // An item counts as invisible while its menu is closed, even if the action itself is visible.
    state.invisible = !action_->isVisible() || !menu_->isVisible();
    // A separator reports visibility alone, so it is never focusable or focused.
    if (action_->isSeparator()) {
        return state;
    }
    state.disabled = !action_->isEnabled();
    state.focusable = !state.disabled;
    state.focused = menu_->activeAction() == action_.data();
    state.hotTracked = state.focused;
    return state;
}

QStringList MenuItemAccessible::actionNames() const {
    // doAction relies on this list too: an empty one is what refuses disabled items, separators
    // and items whose menu is gone.
    return isValid() && action_->isEnabled() && !action_->isSeparator() ? QStringList(pressAction())
                                                                        : QStringList();
}

// As Enter on the item: the menu closes and the one who opened it learns what was chosen.
void MenuItemAccessible::doAction(const QString& action) {
    if (action != pressAction() || !actionNames().contains(action)) {
        return;
    }
    // Return chooses the active action, so this one is made active first. The key is posted, not
    // sent, so this call returns before the menu handles it; the event queue owns the event and
    // deletes it.
    menu_->setActiveAction(action_.data());
    QCoreApplication::postEvent(menu_.data(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
}

QStringList MenuItemAccessible::keyBindingsForAction(const QString& action) const {
    // A disabled item still tells its shortcut, though actionNames offers no action for it.
    if (action != pressAction() || !isValid() || action_->shortcut().isEmpty()) {
        return {};
    }
    return QStringList(action_->shortcut().toString(QKeySequence::NativeText));
}

}  // namespace logutil
