#pragma once

#include <QCompleter>
#include <QFutureWatcher>
#include <QPointer>
#include <QStringList>

class QMouseEvent;
class QStringListModel;

namespace logutil {

// Completes the file and folder names of a path as the user types it. A path without a folder
// in front is completed from the working folder, where the loads will look for it, and stays
// relative when a name is taken. The names of the folder being typed in are read in the
// background, so that a folder of a great many files never holds the window up.
class PathCompleter : public QCompleter {
    Q_OBJECT

public:
    explicit PathCompleter(QObject* parent);

    QStringList splitPath(const QString& path) const override;
    QString pathFromIndex(const QModelIndex& index) const override;

    // Reads the folder that the path is typed in, unless its names are offered already or are
    // being read. The names are offered once read; a path pasted or typed over the default has
    // its folder read here as typing does.
    void readfolderof(const QString& path);
    // Reads the folder again at the next change, even when it is the one whose names are offered.
    void forget() { folder_.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void offer();
    // Passes a press outside the open list on to the control under the pointer, as if the list
    // were not there; Qt would only close the list with it.
    void passon(const QMouseEvent& press);

    QStringListModel* names_;
    QString folder_;  // the folder whose names are offered or being read, as the loads open it
    QFutureWatcher<QStringList> reading_;
    QPointer<QWidget> passedto_;  // the control given a press outside the list, until its release
};

}  // namespace logutil
