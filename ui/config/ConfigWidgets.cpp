#include "config/ConfigWidgets.h"

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

namespace ui {

std::vector<int> SelectedRows(const QTableWidget* table) {
    std::vector<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString CellText(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

QDialogButtonBox* OkCancelButtons(QWidget* parent, const QString& okText, const QString& cancelText) {
    auto* buttons = new QDialogButtonBox(parent);
    buttons->addButton(okText, QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OkButton"));
    buttons->addButton(cancelText, QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelButton"));
    return buttons;
}

}  // namespace ui
