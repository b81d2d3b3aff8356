#include "bars/LogBar.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QTableWidget>

#include "bars/AccessibleTable.h"

CLogBar::CLogBar(QWidget* parent) : QDockWidget(QStringLiteral("日志信息"), parent) {
    setObjectName(QStringLiteral("LogBar"));
    // Made readable before it has columns: Qt keeps the first interface it makes
    // for a view, and a change of the model made while assistive technology
    // listens makes one.
    m_wndList = new CAccessibleTable<QTableWidget>(this);
    m_wndList->setColumnCount(3);
    m_wndList->setObjectName(QStringLiteral("LogList"));
    m_wndList->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("类型"), QStringLiteral("信息")});
    m_wndList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_wndList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_wndList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_wndList->setShowGrid(true);
    m_wndList->verticalHeader()->hide();
    m_wndList->verticalHeader()->setDefaultSectionSize(m_wndList->fontMetrics().height() + 4);
    m_wndList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_wndList->horizontalHeader()->setStretchLastSection(true);
    m_wndList->setColumnWidth(0, 100);
    m_wndList->setColumnWidth(1, 80);
    m_wndList->setColumnWidth(2, 300);
    m_wndList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_wndList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_wndList->installEventFilter(this);
    setWidget(m_wndList);
}

int CLogBar::RowCount() const { return m_wndList->rowCount(); }

void CLogBar::AddRow(const QString& time, const QString& level, const QString& text) {
    int n = m_wndList->rowCount();
    if (n >= kMaxRows) {
        // Keep the newest 99 so the new row makes 100.
        const int drop = n - (kMaxRows - 1);
        for (int i = 0; i < drop; ++i) m_wndList->removeRow(0);
        n = kMaxRows - 1;
    }
    m_wndList->insertRow(n);
    m_wndList->setItem(n, 0, new QTableWidgetItem(time));
    m_wndList->setItem(n, 1, new QTableWidgetItem(level));
    m_wndList->setItem(n, 2, new QTableWidgetItem(text));
    m_wndList->selectRow(n);
    m_wndList->scrollToItem(m_wndList->item(n, 0));
}

// The columns follow the list's width: time 15 %, level 10 %, the text the rest.
bool CLogBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_wndList && event->type() == QEvent::Resize) {
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        m_wndList->setColumnWidth(0, static_cast<int>(width * 0.15));
        m_wndList->setColumnWidth(1, static_cast<int>(width * 0.1));
    }
    return QDockWidget::eventFilter(watched, event);
}
