#pragma once

#include <QLineEdit>
#include <optional>

namespace logutil {

class PathCompleter;

// A one-line box holding a file or folder path. It offers the names of files and folders as the
// user types, and a file dropped on it from a file manager puts that file's path in the box.
// Both change the box's text as typing does, so whatever watches textChanged sees them alike.
class PathEdit : public QLineEdit {
    Q_OBJECT

public:
    PathEdit(const QString& text, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Accepts a drag of one local file and returns its path; refuses any other drag of links.
    static std::optional<QString> answer(QDropEvent* event);

    PathCompleter* completer_;
};

}  // namespace logutil
