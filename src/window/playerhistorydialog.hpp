#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "workspace/workspace.hpp"

class QTableWidget;

namespace logutil {

// Show Player History: the rows of one alias in a table (server, address, first seen, last seen,
// times), newest first, read-only. A screen reader reads it as a table with column headers.
class PlayerHistoryDialog : public QDialog {
    Q_OBJECT

public:
    PlayerHistoryDialog(const std::string& alias, const std::vector<PlayerSighting>& rows,
                        QWidget* parent);

    QTableWidget* table() const { return table_; }

private:
    QTableWidget* table_;
};

}  // namespace logutil
