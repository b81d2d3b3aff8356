#pragma once
// The task list that fills the frame's client area: the day's tasks of the
// selected mailbox, for all contacts or the selected one.
#include <QTableView>

class CFileListWnd : public QTableView {
    Q_OBJECT

public:
    explicit CFileListWnd(QWidget* parent = nullptr);
};
