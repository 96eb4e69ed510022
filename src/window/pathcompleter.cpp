#include "window/pathcompleter.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPromise>
#include <QStringListModel>
#include <QThreadPool>
#include <QWindow>
#include <algorithm>
#include <memory>

namespace logutil {

namespace {

#if defined(Q_OS_WIN)
// Windows finds a file whatever the case of its name, so the names offered ignore it too.
constexpr Qt::CaseSensitivity namecase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity namecase = Qt::CaseSensitive;
#endif

// A path as the loads will open it, from the working folder when it names no folder of its own.
QString absolute(const QString& path) {
    return QDir::isRelativePath(path) ? QDir::current().filePath(path) : path;
}

// The length of the part of a typed path that names its folder, up to its last separator.
qsizetype folderpart(const QString& typed) {
    return QDir::fromNativeSeparators(typed).lastIndexOf(QLatin1Char('/')) + 1;
}

// The folder that the typed path is in, as the loads will open it.
QString folderof(const QString& typed) {
    return QDir::cleanPath(absolute(QDir::fromNativeSeparators(typed.left(folderpart(typed)))));
}

// The names in the folder that the window lists: no hidden ones, and none for the folder itself
// or its parent. Only names are read, with no icon, type or link looked up for any of them, and
// sorted as the completer searches them.
QStringList namesin(const QString& folder) {
    QStringList names;
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    while (entries.hasNext()) {
        entries.next();
        names.push_back(entries.fileName());
    }
    std::sort(names.begin(), names.end(), [](const QString& left, const QString& right) {
        return left.compare(right, namecase) < 0;
    });
    return names;
}

}  // namespace

PathCompleter::PathCompleter(QObject* parent)
    : QCompleter(parent), names_(new QStringListModel(this)) {
    setModel(names_);
    setCaseSensitivity(namecase);
    setModelSorting(namecase == Qt::CaseSensitive ? QCompleter::CaseSensitivelySortedModel
                                                  : QCompleter::CaseInsensitivelySortedModel);
    connect(&reading_, &QFutureWatcher<QStringList>::finished, this, &PathCompleter::offer);
}

QStringList PathCompleter::splitPath(const QString& path) const {
    // A path that names a file already is complete: no name holds a separator, so none is
    // offered and the list closes.
    if (QFileInfo(absolute(path)).isFile()) {
        return {QStringLiteral("/")};
    }
    return {path.mid(folderpart(path))};
}

QString PathCompleter::pathFromIndex(const QModelIndex& index) const {
    // The folder stays as the user typed it, relative or not, with the name taken after it.
    const QString typed = completionPrefix();
    return typed.left(folderpart(typed)) + index.data().toString();
}

void PathCompleter::readfolderof(const QString& path) {
    const QString folder = folderof(path);
    if (folder == folder_) {
        return;
    }
    // The names of the folder left behind are not offered for the new one while it is read.
    folder_ = folder;
    names_->setStringList({});
    auto promise = std::make_shared<QPromise<QStringList>>();
    reading_.setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, folder] {
        promise->start();
        promise->addResult(namesin(folder));
        promise->finish();
    });
}

void PathCompleter::offer() {
    const QFuture<QStringList> read = reading_.future();
    if (read.resultCount() == 0) {
        return;
    }
    names_->setStringList(read.result());
    // Offered only while the user is still typing in that folder.
    const QString typed = completionPrefix();
    if (widget() != nullptr && widget()->hasFocus() && !typed.isEmpty() &&
        folderof(typed) == folder_) {
        complete();
    }
}

bool PathCompleter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The list is made on first use, inside a filtered event: it is asked for only for a press.
    // A press soon after a click at the same place comes as a double click, and is a press here.
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
        watched == popup()) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!popup()->rect().contains(press->position().toPoint())) {
            passon(*press);
            return true;
        }
    }
    // The window system gives the rest of that press to the window it went to, the closed list.
    if ((type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) && !passedto_.isNull() &&
        watched == popup()->windowHandle()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        QWidget* target = passedto_;
        if (mouse->buttons() == Qt::NoButton) {
            passedto_.clear();
        }
        const QPointF global = mouse->globalPosition();
        QMouseEvent passed(type, target->mapFromGlobal(global), global, mouse->button(),
                           mouse->buttons(), mouse->modifiers());
        QCoreApplication::sendEvent(target, &passed);
        return true;
    }
    return QCompleter::eventFilter(watched, event);
}
void PathCompleter::passon(const QMouseEvent& press) {
    popup()->hide();
    const QPoint at = press.globalPosition().toPoint();
    QWidget* target = QApplication::widgetAt(at);
    if (target == nullptr || !target->isEnabled()) {
        return;
    }
    // The control takes the focus as a click gives it, then the press itself, at once: its
    // release, which the window system may have sent already, comes after it.
    for (QWidget* taker = target; taker != nullptr && !taker->isWindow();
         taker = taker->parentWidget()) {
        if ((taker->focusPolicy() & Qt::ClickFocus) != 0) {
            taker->setFocus(Qt::MouseFocusReason);
            break;
        }
    }
    const QPointF global = press.globalPosition();
    QMouseEvent passed(QEvent::MouseButtonPress, target->mapFromGlobal(global), global,
                       press.button(), press.buttons(), press.modifiers());
    QCoreApplication::sendEvent(target, &passed);
    passedto_ = target;
    if (QWindow* list = popup()->windowHandle()) {
        list->installEventFilter(this);
    }
}

}  // namespace logutil
