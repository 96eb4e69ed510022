/*
 * Describes the main window to screen readers through Qt's accessibility interfaces. The function
 * windowaccessible chooses an interface from a class name and an object, and gives null for what
 * it does not handle. A holder of controls lists one group in place of its option buttons, and
 * each button names that group as its parent, so the tree agrees upwards and downwards. The group
 * and the status notification have no widget: the interface that owns each registers it, keeps its
 * id and deletes it in its destructor. Changes of the status text reach readers as events from
 * announcestatus.
 */
#include "window/windowaccessible.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QWindow>
#include <algorithm>

#include "window/lineeditaccessible.hpp"
#include "window/main.hpp"
#include "window/menuaccessible.hpp"
#include "window/optionlabel.hpp"
#include "window/statuslabel.hpp"

namespace logutil {
namespace {

// A part of the accessible tree that has no widget of its own. It lives as long as the interface
// of the widget that owns it, which registers it and deletes it.
class PartAccessible : public QAccessibleInterface {
public:
    explicit PartAccessible(QWidget* owner) : owner_(owner) {}

    // A reader may still hold this part when the widget is destroyed. The QPointer is null from
    // then on, so owner() may be used only after this check.
    bool isValid() const override { return !owner_.isNull(); }
    // With no object of its own, the part cannot be looked up from a QObject; its owner finds it
    // by the id that registering gave.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return isValid() ? owner_->window()->windowHandle() : nullptr;
    }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QWidget* owner() const { return owner_.data(); }

private:
    QPointer<QWidget> owner_;
};

// The option buttons, as one group of the widget that holds them.
class OptionGroupAccessible : public PartAccessible {
public:
    using PartAccessible::PartAccessible;

    QAccessibleInterface* parent() const override {
        return isValid() ? QAccessible::queryAccessibleInterface(owner()) : nullptr;
    }
    int childCount() const override { return isValid() ? optionbuttons(owner()).size() : 0; }
    QAccessibleInterface* child(int index) const override {
        // The buttons are looked up again on each call, so no stored list can point to a deleted
        // button.
        const QList<QRadioButton*> options =
            isValid() ? optionbuttons(owner()) : QList<QRadioButton*>();
        return index < 0 || index >= options.size()
                   ? nullptr
                   : QAccessible::queryAccessibleInterface(options[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!isValid() || child == nullptr) {
            return -1;
        }
        // An interface of some other object, or of none, casts to null, which is not in the list,
        // so the answer is -1.
        return optionbuttons(owner()).indexOf(qobject_cast<QRadioButton*>(child->object()));
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* option = child(i);
            if (option != nullptr && option->rect().contains(x, y)) {
                return option;
            }
        }
        return nullptr;
    }
    // The name a reader gives the options together, before the one it speaks.
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? QStringLiteral("Search IP List By") : QString();
    }
    QRect rect() const override {
        // Uniting with a null rectangle gives the other one, so the first button's place is taken
        // as it is; with no buttons the result stays null.
        QRect place;
        for (int i = 0; i < childCount(); ++i) {
            if (QAccessibleInterface* option = child(i)) {
                place = place.united(option->rect());
            }
        }
        return place;
    }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invalid = !isValid();
        return state;
    }
};

// What the status line shows, as a notification.
class NotificationAccessible : public PartAccessible {
public:
    using PartAccessible::PartAccessible;

    QAccessibleInterface* parent() const override {
        return isValid() ? QAccessible::queryAccessibleInterface(owner()) : nullptr;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        // The cast holds because StatusAccessible, which makes this part, passes its QLabel as the
        // owner. The name is the label's whole text, even when the label paints it shortened.
        return isValid() && t == QAccessible::Name ? static_cast<QLabel*>(owner())->text()
                                                   : QString();
    }
    QRect rect() const override {
        return isValid() ? QRect(owner()->mapToGlobal(QPoint(0, 0)), owner()->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invalid = !isValid();
        state.readOnly = true;
        // An empty status counts as invisible, so a reader does not come upon a blank
        // notification.
        state.invisible = !isValid() || !owner()->isVisible() || text(QAccessible::Name).isEmpty();
        return state;
    }
};

}  // namespace

ControlsAccessible::ControlsAccessible(QWidget* holder, QAccessible::Role role)
    : QAccessibleWidget(holder, role),
      group_(QAccessible::registerAccessibleInterface(new OptionGroupAccessible(holder))) {}

ControlsAccessible::~ControlsAccessible() {
    // Registering handed the group to Qt's cache, so it is removed by its id, which also deletes
    // it; a plain delete would leave the cache pointing to it.
    QAccessible::deleteAccessibleInterface(group_);
}

QAccessibleInterface* ControlsAccessible::optiongroup() const {
    return QAccessible::accessibleInterface(group_);
}

// The widget's own children, with the group in the place of the first option button and none
// of the option buttons themselves. The labels beside the option buttons are left out: the
// buttons carry their texts, which a reader would read twice.
QList<QAccessibleInterface*> ControlsAccessible::children() const {
    QList<QAccessibleInterface*> all;
    bool grouped = false;
    // The base class is named on purpose: this class's own childCount and child call children(),
    // so calling them here would never end. Children of list, option, option label, option, option
    // label, button come out as list, group, button.
    for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
        QAccessibleInterface* one = QAccessibleWidget::child(i);
        if (one != nullptr && qobject_cast<OptionLabel*>(one->object()) != nullptr) {
            continue;
        }
        if (one != nullptr && qobject_cast<QRadioButton*>(one->object()) != nullptr) {
            if (!grouped) {
                all.append(optiongroup());
                grouped = true;
            }
            continue;
        }
        all.append(one);
    }
    return all;
}

int ControlsAccessible::childCount() const {
    return children().size();
}

QAccessibleInterface* ControlsAccessible::child(int index) const {
    // An index outside the list gives null. The list is built anew for each call, so an index
    // holds only while the widgets stay as they are.
    return children().value(index, nullptr);
}

int ControlsAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // The const is cast away only to match the list's pointer type for the comparison; the
    // interface is not changed.
    return children().indexOf(const_cast<QAccessibleInterface*>(child));
}

WindowAccessible::WindowAccessible(QWidget* window)
    : ControlsAccessible(window, QAccessible::Window) {}

// After the controls, the menus the window has open.
QList<QAccessibleInterface*> WindowAccessible::children() const {
    QList<QAccessibleInterface*> all = ControlsAccessible::children();
    // The search goes through all descendants, so a menu that belongs to a control inside the
    // window is found too.
    for (QMenu* menu : widget()->findChildren<QMenu*>()) {
        if (menu->isVisible()) {
            all.append(QAccessible::queryAccessibleInterface(menu));
        }
    }
    return all;
}

QList<QRadioButton*> optionbuttons(const QWidget* holder) {
    // Only direct children count. A deeper search would give the window the buttons of the panel
    // inside it, and they would stand in two groups.
    return holder->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
}

OptionAccessible::OptionAccessible(QRadioButton* option)
    : QAccessibleWidget(option, QAccessible::RadioButton) {}

QRadioButton* OptionAccessible::option() const {
    return static_cast<QRadioButton*>(widget());
}

QAccessibleInterface* OptionAccessible::parent() const {
    // This must match ControlsAccessible::children(), which lists the group and not the buttons.
    // Under a holder with any other interface the ordinary parent is kept.
    auto* holder = dynamic_cast<ControlsAccessible*>(QAccessibleWidget::parent());
    return holder != nullptr ? holder->optiongroup() : QAccessibleWidget::parent();
}

QAccessible::State OptionAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    // The base class knows the states of a widget in general, not those of a button, so the
    // checked state is added here.
    state.checkable = true;
    state.checked = option()->isChecked();
    return state;
}

QStringList OptionAccessible::actionNames() const {
    return QStringList(pressAction()) + QAccessibleWidget::actionNames();
}

void OptionAccessible::doAction(const QString& action) {
    if (action == pressAction()) {
        // As a click of the mouse: the window selects this option and clears the other.
        option()->click();
        return;
    }
    QAccessibleWidget::doAction(action);
}

StatusAccessible::StatusAccessible(QLabel* status)
    : QAccessibleWidget(status, QAccessible::StatusBar),
      notification_(QAccessible::registerAccessibleInterface(new NotificationAccessible(status))) {}

StatusAccessible::~StatusAccessible() {
    QAccessible::deleteAccessibleInterface(notification_);
}

QAccessibleInterface* StatusAccessible::notification() const {
    return QAccessible::accessibleInterface(notification_);
}

QString StatusAccessible::shown() const {
    return static_cast<QLabel*>(widget())->text();
}

void* StatusAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) {
        // The cast to the text interface must come before the pointer turns into void*: it is a
        // separate base with an address of its own, and the caller casts straight back to it.
        return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QString StatusAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name || t == QAccessible::Value) {
        return shown();
    }
    return QAccessibleWidget::text(t);
}

int StatusAccessible::childCount() const {
    return 1;
}

QAccessibleInterface* StatusAccessible::child(int index) const {
    return index == 0 ? notification() : nullptr;
}

int StatusAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // The null check comes first so that a null child cannot match a missing notification.
    return child != nullptr && child == notification() ? 0 : -1;
}

// The status line is read, never edited or selected in: no selection, and the cursor at the
// start.
void StatusAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

int StatusAccessible::selectionCount() const {
    return 0;
}

void StatusAccessible::addSelection(int, int) {}

void StatusAccessible::removeSelection(int) {}

void StatusAccessible::setSelection(int, int, int) {}

int StatusAccessible::cursorPosition() const {
    return 0;
}

void StatusAccessible::setCursorPosition(int) {}

QString StatusAccessible::text(int startOffset, int endOffset) const {
    const QString all = shown();
    // A negative or too large end means the end of the text. It is settled before the start, since
    // clamp needs its lower bound no greater than its upper. For "Loading", 3 and -1 give "ding",
    // while 9 and 4 give an empty text.
    if (endOffset < 0 || endOffset > all.size()) {
        endOffset = static_cast<int>(all.size());
    }
    startOffset = std::clamp(startOffset, 0, endOffset);
    return all.mid(startOffset, endOffset - startOffset);
}

int StatusAccessible::characterCount() const {
    return static_cast<int>(shown().size());
}

// No places of single characters are given: the rectangle is empty, and offsetAtPoint answers -1
// for any point.
QRect StatusAccessible::characterRect(int) const {
    return {};
}

int StatusAccessible::offsetAtPoint(const QPoint&) const {
    return -1;
}

void StatusAccessible::scrollToSubstring(int, int) {}

// No attributes, in one run over the whole text: a run of no characters reads as the text's end.
QString StatusAccessible::attributes(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

// Call this after the label has its new text, with the text it had earlier in before.
void announcestatus(QLabel* status, const QString& before) {
    const QString now = status->text();
    if (!QAccessible::isActive()) {
        return;
    }
    // The change is sent as a replacement of the whole text from offset 0, and only when the text
    // differs. The show event below goes out for an equal text too, so a message given twice in a
    // row is announced twice.
    if (now != before) {
        QAccessibleTextUpdateEvent changed(status, 0, before, now);
        QAccessible::updateAccessibility(&changed);
    }
    // The label may have another kind of interface, or none, and then only the text change is
    // sent.
    auto* bar = dynamic_cast<StatusAccessible*>(QAccessible::queryAccessibleInterface(status));
    if (bar != nullptr && !now.isEmpty()) {
        QAccessibleEvent shows(bar->notification(), QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shows);
    }
}

namespace {

// Whether the object is the window or the panel that scrolls its controls.
bool holdscontrols(const QObject* object) {
    // The object may be null, as for an option button without a parent. The name alone is not
    // enough for the panel: it must also stand in the main window.
    return qobject_cast<const Main*>(object) != nullptr ||
           (object != nullptr && object->objectName() == QLatin1String(controlspanel) &&
            qobject_cast<const Main*>(static_cast<const QWidget*>(object)->window()) != nullptr);
}

}  // namespace

// Qt calls a factory with the name of the object's class and, while it gets null, with the names
// of its base classes in turn. So null here leaves the object to Qt's own interfaces.
QAccessibleInterface* windowaccessible(const QString& classname, QObject* object) {
    if (classname == QLatin1String(Main::staticMetaObject.className())) {
        return new WindowAccessible(static_cast<QWidget*>(object));
    }
    // Other widgets arrive under this name too, as their base class, so the object itself is
    // checked as well. The main window does not get this far, having matched its own name above.
    if (classname == QLatin1String(QWidget::staticMetaObject.className()) &&
        holdscontrols(object)) {
        return new ControlsAccessible(static_cast<QWidget*>(object), QAccessible::Client);
    }
    if (classname == QLatin1String(StatusLabel::staticMetaObject.className())) {
        return new StatusAccessible(static_cast<QLabel*>(object));
    }
    // Every text box of the program, the search dialog's entry among them.
    if (classname == QLatin1String(QLineEdit::staticMetaObject.className())) {
        return new LineEditAccessible(static_cast<QLineEdit*>(object));
    }
    if (classname == QLatin1String(QMenu::staticMetaObject.className())) {
        auto* menu = static_cast<QMenu*>(object);
        // Only menus that belong to the main window get this interface; one without a parent, or
        // of another window, keeps Qt's own.
        if (menu->parentWidget() != nullptr &&
            qobject_cast<Main*>(menu->parentWidget()->window()) != nullptr) {
            return new MenuAccessible(menu);
        }
        return nullptr;
    }
    // An option button is taken over only where its holder has the group that OptionAccessible
    // gives as its parent.
    if (classname == QLatin1String(QRadioButton::staticMetaObject.className()) &&
        holdscontrols(object->parent())) {
        return new OptionAccessible(static_cast<QRadioButton*>(object));
    }
    return nullptr;
}

}  // namespace logutil
