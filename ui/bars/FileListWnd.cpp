#include "bars/FileListWnd.h"

CFileListWnd::CFileListWnd(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("TaskList"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
}
