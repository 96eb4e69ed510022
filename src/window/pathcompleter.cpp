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
    // The list is made on first use, inside a filtered event: it is asked for only for a press.
    if (event->type() == QEvent::MouseButtonPress && watched == popup()) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!popup()->rect().contains(press->position().toPoint())) {
            passon(*press);
            return true;
        }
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
    // The control takes the focus as a click gives it, then the press itself; its release
    // reaches it from the window system once the list has let the pointer go.
    for (QWidget* taker = target; taker != nullptr && !taker->isWindow();
         taker = taker->parentWidget()) {
        if ((taker->focusPolicy() & Qt::ClickFocus) != 0) {
            taker->setFocus(Qt::MouseFocusReason);
            break;
        }
    }
    QWindow* window = target->window()->windowHandle();
    if (window == nullptr) {
        return;
    }
    const QPointF local = window->mapFromGlobal(press.globalPosition());
    QCoreApplication::postEvent(
        window, new QMouseEvent(QEvent::MouseButtonPress, local, local, press.globalPosition(),
                                press.button(), press.buttons(), press.modifiers()));
}
