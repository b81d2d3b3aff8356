/*
 * Table and focus helpers for the configuration dialogs: the selected rows and cell text of a
 * QTableWidget, a tab order built from the window's focus chain, and a named OK/Cancel button box.
 */
#include "config/ConfigWidgets.h"

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

namespace ui {

// selectedRows() lists fully selected rows in the order they were selected, and sorting gives
// callers ascending row numbers.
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

// The focus chain is walked once around from the window. Each panel in turn then takes, in chain
// order, the widgets inside it that accept Tab focus, and consecutive pairs are linked with
// setTabOrder.
void TabInReadingOrder(QWidget* window, const std::vector<QWidget*>& panels) {
    std::vector<QWidget*> chain;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) chain.push_back(w);
    std::vector<QWidget*> order;
    for (QWidget* panel : panels)
        for (QWidget* w : chain)
            if ((w == panel || panel->isAncestorOf(w)) && (w->focusPolicy() & Qt::TabFocus)) order.push_back(w);
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    // The window itself takes no place in the order, so the first field is
    // named as the one to have the focus when the window opens.
    if (window->isVisible()) return;
    // This runs only before the window is shown. The first widget in the order that will be
    // visible and is enabled gets the focus; once the window is open, the user's focus is left
    // alone.
    for (QWidget* w : order)
        if (w->isVisibleTo(window) && w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
}

QDialogButtonBox* OkCancelButtons(QWidget* parent, const QString& okText, const QString& cancelText) {
    auto* buttons = new QDialogButtonBox(parent);
    buttons->addButton(okText, QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OkButton"));
    buttons->addButton(cancelText, QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelButton"));
    return buttons;
}

}  // namespace ui
