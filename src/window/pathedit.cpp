#include "window/pathedit.hpp"

#include <QAbstractItemView>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "window/pathcompleter.hpp"

namespace logutil {

PathEdit::PathEdit(const QString& text, QWidget* parent)
    : QLineEdit(text, parent), completer_(new PathCompleter(this)) {
    setCompleter(completer_);
    // The list is a window of its own, which takes the application's font unless given the
    // box's.
    completer_->popup()->setFont(font());
    connect(this, &QLineEdit::textEdited, completer_, &PathCompleter::readfolderof);
}

void PathEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        completer_->popup()->setFont(font());
    }
    QLineEdit::changeEvent(event);
}

void PathEdit::focusInEvent(QFocusEvent* event) {
    // Files may have come or gone while the user was elsewhere; the list closing is no such time.
    if (event->reason() != Qt::PopupFocusReason) {
        completer_->forget();
    }
    QLineEdit::focusInEvent(event);
}

std::optional<QString> PathEdit::answer(QDropEvent* event) {
    // The box holds one path: a drag of several files, or of a web address, has none to give.
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the file's path is taken, so the drop is a copy whatever the file manager proposes:
    // one that took a move as done would delete the file it thinks was moved here.
    const Qt::DropActions offered = event->possibleActions();
    const Qt::DropAction action = offered.testFlag(Qt::CopyAction)   ? Qt::CopyAction
                                  : offered.testFlag(Qt::LinkAction) ? Qt::LinkAction
                                                                     : Qt::IgnoreAction;
    if (urls.size() != 1 || !urls.front().isLocalFile() || action == Qt::IgnoreAction) {
        event->ignore();
        return std::nullopt;
    }
    event->setDropAction(action);
    event->accept();
    return QDir::toNativeSeparators(urls.front().toLocalFile());
}

void PathEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        answer(event);
    } else {
        QLineEdit::dragEnterEvent(event);
    }
}

void PathEdit::dragMoveEvent(QDragMoveEvent* event) {
    // A path replaces the whole text, so there is no insertion point to show for it.
    if (event->mimeData()->hasUrls()) {
        answer(event);
    } else {
        QLineEdit::dragMoveEvent(event);
    }
}

void PathEdit::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        QLineEdit::dropEvent(event);
        return;
    }
    const std::optional<QString> path = answer(event);
    if (!path) {
        return;
    }
    // The text is set once the drop has returned: the change may open a message box, and the
    // file manager that started the drag waits, frozen, until its drop is answered.
    QMetaObject::invokeMethod(
        this, [this, text = *path] { setText(text); }, Qt::QueuedConnection);
}

}  // namespace logutil
