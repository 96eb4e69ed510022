#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class QAction;
class QMenu;

namespace logutil {

// A menu the window opens, as screen readers learn of it: a popup menu that is a child of the
// window while it is open, where Qt's own leaves it out of every list of children, so that a
// reader finds no way to it from the window and no menu around its items.
class MenuAccessible : public QAccessibleWidget {
public:
    explicit MenuAccessible(QMenu* menu);
    ~MenuAccessible() override;

    QAccessibleInterface* parent() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    QMenu* menu() const;

    mutable QHash<QAction*, QAccessible::Id> items_;
};

// One item of such a menu: its caption, shortcut and state, and an action that chooses it as
// Enter does, closing the menu.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemAccessible(QMenu* menu, QAction* action);

    void* interface_cast(QAccessible::InterfaceType type) override;
    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString& action) override;
    QStringList keyBindingsForAction(const QString& action) const override;

private:
    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

}  // namespace logutil
