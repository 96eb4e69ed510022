#pragma once

#include <QAccessibleWidget>
#include <QString>

class QLabel;
class QRadioButton;

namespace logutil {

// The widget that holds the window's controls, to screen readers: its two option buttons sit in
// one named group of their own, as the user takes them to be, and the labels beside them are left
// out. It is the window itself, or the panel that scrolls inside it when the screen is too small.
class ControlsAccessible : public QAccessibleWidget {
public:
    ControlsAccessible(QWidget* holder, QAccessible::Role role);
    ~ControlsAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    // The group of the option buttons.
    QAccessibleInterface* optiongroup() const;

protected:
    virtual QList<QAccessibleInterface*> children() const;

private:
    QAccessible::Id group_;
};

// What screen readers learn of the window itself: a frame, which also holds the menus it has
// open.
class WindowAccessible : public ControlsAccessible {
public:
    explicit WindowAccessible(QWidget* window);

protected:
    QList<QAccessibleInterface*> children() const override;
};

// The object name of the panel that holds the window's controls where they scroll.
inline constexpr const char* controlspanel = "controls";

// The option buttons the widget holds itself, in its order.
QList<QRadioButton*> optionbuttons(const QWidget* holder);

// One option button: a radio button, named by the label the user reads beside it, in the group.
class OptionAccessible : public QAccessibleWidget {
public:
    explicit OptionAccessible(QRadioButton* option);

    QAccessibleInterface* parent() const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

private:
    QRadioButton* option() const;
};

// The status line: a status bar that gives its text, as text, and a notification of it that
// shows each time a command sets a new text, which is what screen readers speak of a status
// that changes away from the focus.
class StatusAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StatusAccessible(QLabel* status);
    ~StatusAccessible() override;

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    QAccessibleInterface* notification() const;

private:
    QString shown() const;

    QAccessible::Id notification_;
};

// Tells screen readers that a command set the status line's text, which was before: the text
// changed, if it did, and the notification of the text shows, once for each text set, as the
// user sees the text set again after each command; an empty status line has nothing to say.
void announcestatus(QLabel* status, const QString& before);

// The factory Qt asks for the interfaces of the window, the panel that scrolls its controls, its
// option buttons, its status line, its text boxes and the menus it opens.
QAccessibleInterface* windowaccessible(const QString& classname, QObject* object);

}  // namespace logutil
