#pragma once

#include <QCompleter>

class QFileSystemModel;

// Completes the file and folder names of a path as the user types it. A path without a folder
// in front is completed from the working folder, where the loads will look for it, and stays
// relative when a name is taken.
class PathCompleter : public QCompleter {
    Q_OBJECT

public:
    PathCompleter(QFileSystemModel* files, QObject* parent);

    QStringList splitPath(const QString& path) const override;
    QString pathFromIndex(const QModelIndex& index) const override;

    // Reads the folder that the path names, or that holds the file it names. Names are offered
    // one folder at a time, each read when the typing reaches it; a path pasted or typed over
    // the default has its folder read here.
    void readfolderof(const QString& path);

private:
    void offerfrom(const QString& folder);
    // A path as the loads will open it, from the working folder when it names no folder of its own.
    static QString absolute(const QString& path);

    QFileSystemModel* files_;
};
