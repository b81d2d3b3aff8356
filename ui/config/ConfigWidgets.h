#pragma once
// Small widget pieces the configuration dialogs share.
#include <QString>
#include <vector>

class QDialogButtonBox;
class QTableWidget;
class QWidget;

namespace ui {

// The rows selected in a table, in row order.
std::vector<int> SelectedRows(const QTableWidget* table);
// A cell's text; empty for a cell without an item.
QString CellText(const QTableWidget* table, int row, int column);
// The OK and Cancel buttons, named "OkButton" and "CancelButton"; the caller
// connects them.
QDialogButtonBox* OkCancelButtons(QWidget* parent, const QString& okText, const QString& cancelText);

}  // namespace ui
