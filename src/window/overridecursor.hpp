#pragma once

#include <QApplication>

namespace logutil {

// Shows a cursor over the whole application for as long as it lives, and gives back the one
// before on every way out of the scope.
class OverrideCursor {
public:
    explicit OverrideCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
    ~OverrideCursor() { QApplication::restoreOverrideCursor(); }
    OverrideCursor(const OverrideCursor&) = delete;
    OverrideCursor& operator=(const OverrideCursor&) = delete;
};

}  // namespace logutil
