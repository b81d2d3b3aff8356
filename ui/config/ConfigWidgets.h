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
// Tab order, and with it the field that has the focus when the dialog opens,
// panel by panel as they are read; within a panel the order they were made in.
// A dialog built on a base that makes its shared panels first would otherwise
// start in the base's fields.
void TabInReadingOrder(QWidget* window, const std::vector<QWidget*>& panels);

}  // namespace ui
