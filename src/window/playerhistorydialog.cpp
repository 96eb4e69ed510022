/*
 * Copies the sightings into table items once, in the constructor, and in the order given: nothing
 * here sorts, so newest first is up to the caller. The dialog keeps no reference to the rows, and
 * its table, buttons and layout are its children, deleted with it.
 */
#include "window/playerhistorydialog.hpp"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "window/codepage.hpp"

namespace logutil {

PlayerHistoryDialog::PlayerHistoryDialog(const std::string& alias,
                                         const std::vector<PlayerSighting>& rows, QWidget* parent)
    : QDialog(parent), table_(new QTableWidget(static_cast<int>(rows.size()), 5, this)) {
    setObjectName("historydialog");
    setWindowTitle(tr("Player History of %1").arg(fromcodepage(alias)));
    setWindowModality(Qt::ApplicationModal);
    table_->setObjectName("historytable");
    table_->setAccessibleName(tr("Player History of %1").arg(fromcodepage(alias)));
    table_->setHorizontalHeaderLabels(
        {tr("Server"), tr("Address"), tr("First Seen"), tr("Last Seen"), tr("Times")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab moves on to the Close button instead of from cell to cell; the arrow keys still move
    // inside the table.
    table_->setTabKeyNavigation(false);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const PlayerSighting& row = rows[static_cast<std::size_t>(r)];
        const QString cells[] = {fromcodepage(row.server), fromcodepage(row.address),
                                 QString::fromStdString(row.first),
                                 QString::fromStdString(row.last), QString::number(row.times)};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c == 4) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            // The table owns the item from here on.
            table_->setItem(r, c, item);
        }
    }
    // The widths come from the cells' texts, so this waits until they are filled; the last column
    // then takes the room left over.
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);
    if (!rows.empty()) {
        table_->setCurrentCell(0, 0);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button box emits rejected for it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(640, 320);
}

}  // namespace logutil
