#include "bars/FileListWnd.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <algorithm>

#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "frame/StateNames.h"
#include "tasks/TaskListModel.h"

CFileListWnd::CFileListWnd(QWidget* parent) : CAccessibleTable(parent), m_model(new CTaskListModel(this)) {
    setObjectName(QStringLiteral("TaskList"));
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setIconSize(QSize(16, 15));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int initialWidths[] = {100, 55, 40, 40, 55, 100, 100, 100};
    for (int column = 0; column < CTaskListModel::kColumnCount; ++column) setColumnWidth(column, initialWidths[column]);
}

std::vector<std::pair<int, int>> CFileListWnd::SelectedTasks() const {
    std::vector<std::pair<int, int>> tasks;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        tasks.emplace_back(index.row(), m_model->FileIndexAt(index.row()));
    std::sort(tasks.begin(), tasks.end());
    return tasks;
}

int CFileListWnd::ClientWidth() const { return contentsRect().width(); }

int CFileListWnd::WholeTextWidth(const QStringList& texts) const {
    // An item view draws a cell's text inside this margin on either side.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    int widest = 0;
    for (const QString& text : texts) widest = std::max(widest, fontMetrics().horizontalAdvance(text));
    return widest + 2 * margin + 1;
}

// The columns share the width by fixed parts; the state column, sized by its
// title as the last column, takes the rest of the width, as a last column sized
// that way does in a report list. File times and state names have a fixed form
// and are never cut: where their parts are too narrow, the path column, which has
// the most room and whose paths are cut anyway, gives up what they need.
void CFileListWnd::SetColumnWidths() {
    QStringList states;
    for (const char* name : g_taskStateNames) states << QString::fromUtf8(name);
    for (const char* name : g_taskCompressingNames) states << QString::fromUtf8(name);
    const int stateWidth = std::max(WholeTextWidth(states), horizontalHeader()->sectionSizeHint(CTaskListModel::kState));
    const int w = ClientWidth();
    const double parts[] = {0.2, 0.1, 0.1, 0.1, 0.1, 0.27, 0.1};
    int widths[CTaskListModel::kColumnCount] = {};
    for (int column = 0; column < CTaskListModel::kState; ++column) widths[column] = static_cast<int>(parts[column] * w);
    widths[CTaskListModel::kTime] = std::max(widths[CTaskListModel::kTime], WholeTextWidth({QStringLiteral("0000-00-00 00:00")}));
    int others = 0;
    for (int column = 0; column < CTaskListModel::kState; ++column)
        if (column != CTaskListModel::kFolder) others += widths[column];
    widths[CTaskListModel::kFolder] =
        std::max(horizontalHeader()->sectionSizeHint(CTaskListModel::kFolder),
                 std::min(widths[CTaskListModel::kFolder], w - others - stateWidth));
    widths[CTaskListModel::kState] = std::max(stateWidth, w - others - widths[CTaskListModel::kFolder]);
    for (int column = 0; column < CTaskListModel::kColumnCount; ++column) setColumnWidth(column, widths[column]);
}

void CFileListWnd::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    SetColumnWidths();
}

QMenu* CFileListWnd::ContextMenu() {
    CMainFrame* frame = GetMainFrame();
    if (!m_contextMenu && frame) {
        m_contextMenu = new QMenu(this);
        m_contextMenu->setObjectName(QStringLiteral("TaskContextMenu"));
        m_contextMenu->addAction(frame->Action(ui::ID_TASK_RESTART));
        m_contextMenu->addAction(frame->Action(ui::ID_TASK_STOP));
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(frame->Action(ui::ID_TASK_DELETE));
    }
    return m_contextMenu;
}

void CFileListWnd::contextMenuEvent(QContextMenuEvent* event) {
    CMainFrame* frame = GetMainFrame();
    if (!frame || frame->CurView() < 1 || frame->CurView() > 3 || m_model->rowCount() == 0) return;
    frame->UpdateCommands();   // the menu shows what the selection allows now
    if (QMenu* menu = ContextMenu()) menu->popup(event->globalPos());
}
