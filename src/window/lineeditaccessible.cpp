/*
 * Answers a screen reader's questions about a QLineEdit and carries out its edits, keeping no copy
 * of the text, cursor or selection: they are read from the live widget at each call. The box's
 * text passes through readable, which withholds it unless the echo mode is Normal, while lengths
 * and positions still come from the real text. Edits are refused while the box is read-only;
 * cursor and selection moves are not. There is at most one selection, so only index 0 has an
 * effect.
 */
#include "window/lineeditaccessible.hpp"

#include <QLineEdit>
#include <algorithm>

namespace logutil {

LineEditAccessible::LineEditAccessible(QLineEdit* edit)
    : QAccessibleWidget(edit, QAccessible::EditableText) {}

QLineEdit* LineEditAccessible::edit() const {
    return static_cast<QLineEdit*>(widget());
}

QString LineEditAccessible::readable() const {
    return edit()->echoMode() == QLineEdit::Normal ? edit()->text() : QString();
}

// Each static_cast moves the pointer to that base's own part of the object. The caller gets a bare
// void pointer and cannot make the adjustment itself, so returning this alone would not do.
void* LineEditAccessible::interface_cast(QAccessible::InterfaceType type) {
    switch (type) {
        case QAccessible::TextInterface:
            return static_cast<QAccessibleTextInterface*>(this);
        case QAccessible::EditableTextInterface:
            return static_cast<QAccessibleEditableTextInterface*>(this);
        default:
            return QAccessibleWidget::interface_cast(type);
    }
}

QString LineEditAccessible::text(QAccessible::Text t) const {
    QString said;
    if (t == QAccessible::Value) {
        said = readable();
    }
    // An empty box or a hidden password leaves said empty, so Value then falls back to the base
    // class, where the other kinds of text start.
    if (said.isEmpty()) {
        said = QAccessibleWidget::text(t);
    }
    if (said.isEmpty() && t == QAccessible::Description) {
        said = edit()->placeholderText();
    }
    return said;
}

void LineEditAccessible::setText(QAccessible::Text t, const QString& text) {
    if (t == QAccessible::Value && !edit()->isReadOnly()) {
        edit()->setText(text);
        return;
    }
    QAccessibleWidget::setText(t, text);
}

QAccessible::State LineEditAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectableText = true;
    state.readOnly = edit()->isReadOnly();
    state.editable = !edit()->isReadOnly();
    state.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
    return state;
}

void LineEditAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

// A text box has no attributes of its own, and the run of none of them is the whole text.
QString LineEditAccessible::attributes(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

int LineEditAccessible::cursorPosition() const {
    return edit()->cursorPosition();
}

// The box scrolls a long text by as much at every offset, so each character stands where the
// cursor stands, moved by the width of the text between them.
QRect LineEditAccessible::characterRect(int offset) const {
    // The text as shown is measured, so in a password box the widths are those of the mask
    // characters.
    const QString all = edit()->displayText();
    if (offset < 0 || offset >= all.size()) {
        return {};
    }
    const QFontMetrics metrics = edit()->fontMetrics();
    const int cursor = edit()->cursorPosition();
    const QRect at = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // With the cursor after three characters of 8 pixels each, offset 1 lies at at.x() + 8 - 24,
    // 16 pixels left of the cursor.
    const int x = at.x() + metrics.horizontalAdvance(all.left(offset)) -
                  metrics.horizontalAdvance(all.left(cursor));
    const QRect place(x, at.y(), metrics.horizontalAdvance(all.at(offset)), at.height());
    return {edit()->mapToGlobal(place.topLeft()), place.size()};
}

int LineEditAccessible::selectionCount() const {
    return edit()->hasSelectedText() ? 1 : 0;
}

int LineEditAccessible::offsetAtPoint(const QPoint& point) const {
    return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
}

void LineEditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
    if (selectionIndex == 0 && edit()->hasSelectedText()) {
        *startOffset = edit()->selectionStart();
        *endOffset = edit()->selectionEnd();
    }
}

QString LineEditAccessible::text(int startOffset, int endOffset) const {
    if (startOffset > endOffset) {
        return {};
    }
    return readable().mid(startOffset, endOffset - startOffset);
}

void LineEditAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0) {
        edit()->deselect();
    }
}

void LineEditAccessible::setCursorPosition(int position) {
    edit()->setCursorPosition(position);
}

void LineEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0) {
        // QLineEdit wants a start and a length: offsets 2 and 5 become a length of 3, and an end
        // before the start a negative length, which selects backwards.
        edit()->setSelection(startOffset, endOffset - startOffset);
    }
}

int LineEditAccessible::characterCount() const {
    return static_cast<int>(edit()->text().size());
}

void LineEditAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // The end comes first and the start last, so a run too wide for the box is left with its start
    // in view, and the cursor stays there.
    edit()->setCursorPosition(endIndex);
    edit()->setCursorPosition(startIndex);
}

void LineEditAccessible::deleteText(int startOffset, int endOffset) {
    if (!edit()->isReadOnly() && startOffset <= endOffset) {
        // Offsets 2 and 5 take three characters out of "abcdef" and leave "abf". Setting the whole
        // text anew also moves the cursor to its end.
        edit()->setText(edit()->text().remove(startOffset, endOffset - startOffset));
    }
}

void LineEditAccessible::insertText(int offset, const QString& text) {
    if (!edit()->isReadOnly()) {
        edit()->setText(edit()->text().insert(offset, text));
    }
}

void LineEditAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    if (!edit()->isReadOnly() && startOffset <= endOffset) {
        edit()->setText(edit()->text().replace(startOffset, endOffset - startOffset, text));
    }
}

}  // namespace logutil
