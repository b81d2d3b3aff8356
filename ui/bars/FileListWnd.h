#pragma once
// The task list that fills the frame's client area: the day's tasks of the
// selected mailbox, for all contacts or the selected one, newest first. Its
// context menu offers the frame's task commands.
#include <QStringList>
#include <QTableView>
#include <utility>
#include <vector>

#include "bars/AccessibleTable.h"

class CTaskListModel;
class QMenu;

// Assistive technology reads it as a table of its cells (AccessibleTable.h).
class CFileListWnd : public CAccessibleTable<QTableView> {
    Q_OBJECT

public:
    explicit CFileListWnd(QWidget* parent = nullptr);

    CTaskListModel* Model() const { return m_model; }
    // The selected rows from the top down, each with its task's FileIndex.
    std::vector<std::pair<int, int>> SelectedTasks() const;
    // The width the columns are shared out from.
    int ClientWidth() const;
    // The width a column needs to show the widest of texts whole: the text and
    // the margins a cell keeps on either side.
    int WholeTextWidth(const QStringList& texts) const;
    // The menu of the task commands; shown only while a mailbox is selected and
    // the list has rows.
    QMenu* ContextMenu();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SetColumnWidths();

    CTaskListModel* m_model;
    QMenu* m_contextMenu = nullptr;
};
