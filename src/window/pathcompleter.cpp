#include "window/pathcompleter.hpp"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>

PathCompleter::PathCompleter(QFileSystemModel* files, QObject* parent)
    : QCompleter(parent), files_(files) {
    setModel(files);
    connect(files, &QFileSystemModel::directoryLoaded, this, &PathCompleter::offerfrom);
#if defined(Q_OS_WIN)
    // Windows finds a file whatever the case of its name, so the names offered ignore it too.
    setCaseSensitivity(Qt::CaseInsensitive);
#endif
}

QString PathCompleter::absolute(const QString& path) {
    return QDir::isRelativePath(path) ? QDir::current().filePath(path) : path;
}

QStringList PathCompleter::splitPath(const QString& path) const {
    return QCompleter::splitPath(path.isEmpty() ? path : absolute(path));
}

void PathCompleter::readfolderof(const QString& path) {
    if (!path.isEmpty()) {
        // Asking the model for the folder's index makes it know every folder on the way there.
        files_->index(QFileInfo(absolute(path)).absolutePath());
    }
}

QString PathCompleter::pathFromIndex(const QModelIndex& index) const {
    const QString path = QCompleter::pathFromIndex(index);
    if (path.isEmpty() || !QDir::isRelativePath(completionPrefix())) {
        return path;
    }
    return QDir::toNativeSeparators(QDir::current().relativeFilePath(path));
}

void PathCompleter::offerfrom(const QString& folder) {
    // Qt offers the names of a folder read late only when the typed path starts with the folder
    // as the model spells it, which a path from the working folder, or one with backslashes,
    // does not; the names are offered here for the folder the typing is in.
    const QString typed = completionPrefix();
    if (typed.isEmpty() || widget() == nullptr || !widget()->hasFocus() || popup()->isVisible()) {
        return;
    }
    if (QDir(QFileInfo(absolute(typed)).absolutePath()) == QDir(folder)) {
        complete();
    }
}
