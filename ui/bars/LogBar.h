#pragma once
// The log pane "日志信息": the recent log lines of level 2 and above, oldest first,
// at most 100 rows, the newest selected and in view. Assistive technology
// reads it as a table of its cells (AccessibleTable.h).
#include <QDockWidget>

class QTableWidget;

class CLogBar : public QDockWidget {
    Q_OBJECT

public:
    static constexpr int kMaxRows = 100;

    explicit CLogBar(QWidget* parent = nullptr);
    void AddRow(const QString& time, const QString& level, const QString& text);

    QTableWidget* List() const { return m_wndList; }
    int RowCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableWidget* m_wndList;
};
