/*
 * A derived page supplies the record count, each row's texts, the editor and the removal, and this
 * code keeps the table's rows in the same order as those records. The constructor builds one
 * column per Column, with its width and centring. FillList rebuilds every row, and SetRowTexts
 * writes one row or appends it. Add refuses at maxRecords, modify needs exactly one selected row,
 * and delete asks once per row, removing the table row and the record at the same index together.
 */
#include "config/RecordListPage.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config/ConfigText.h"
#include "config/ConfigWidgets.h"

CRecordListPage::CRecordListPage(CConfigPropSheet* sheet, const QString& caption, const Texts& texts,
                                 const std::vector<Column>& columns, int maxRecords)
    : CConfigPage(sheet, caption), m_texts(texts), m_maxRecords(maxRecords) {
    auto* group = new QGroupBox(texts.group, this);
    // The table starts with no rows; FillList adds them.
    m_wndList = new QTableWidget(0, static_cast<int>(columns.size()), group);
    m_wndList->setObjectName(QStringLiteral("RecordList"));
    m_wndList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Whole rows are selected, and several may be. Modify refuses several, while Delete walks them
    // all.
    m_wndList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_wndList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_wndList->setShowGrid(true);
    m_wndList->verticalHeader()->hide();
    m_wndList->verticalHeader()->setDefaultSectionSize(m_wndList->fontMetrics().height() + 6);
    QStringList headers;
    for (const Column& c : columns) headers << c.header;
    m_wndList->setHorizontalHeaderLabels(headers);
    for (size_t i = 0; i < columns.size(); ++i) {
        // m_centred keeps each column's centring by index, because the header item's alignment
        // does not carry over to cells, so SetRowTexts must align each new item itself.
        m_centred.push_back(columns[i].centred);
        m_wndList->setColumnWidth(static_cast<int>(i), columns[i].width);
        if (columns[i].centred) m_wndList->horizontalHeaderItem(static_cast<int>(i))->setTextAlignment(Qt::AlignCenter);
    }

    m_add = new QPushButton(QStringLiteral("添加(&A)"), group);
    m_add->setObjectName(QStringLiteral("AddButton"));
    auto* modify = new QPushButton(QStringLiteral("修改(&M)"), group);
    modify->setObjectName(QStringLiteral("ModifyButton"));
    auto* remove = new QPushButton(texts.deleteButton, group);
    remove->setObjectName(QStringLiteral("DeleteButton"));
    // The row has no parent until it is added to the group's column below; ButtonRow() hands it to
    // derived pages.
    m_buttons = new QHBoxLayout;
    m_buttons->addStretch();
    m_buttons->addWidget(m_add);
    m_buttons->addWidget(modify);
    m_buttons->addWidget(remove);

    auto* column = new QVBoxLayout(group);
    column->addWidget(m_wndList, 1);
    column->addLayout(m_buttons);
    auto* page = new QVBoxLayout(this);
    page->addWidget(group);

    connect(m_add, &QPushButton::clicked, this, &CRecordListPage::OnAdd);
    connect(modify, &QPushButton::clicked, this, &CRecordListPage::OnModify);
    connect(remove, &QPushButton::clicked, this, &CRecordListPage::OnDelete);
    connect(m_wndList, &QTableWidget::cellDoubleClicked, this, &CRecordListPage::OnDoubleClick);
}

void CRecordListPage::FillList() {
    m_wndList->setRowCount(0);
    // Row -1 appends, so row i shows record i, which OnModify and OnDelete rely on when they pass
    // a row as a record index.
    for (int i = 0; i < RecordCount(); ++i) SetRowTexts(-1, RowTextsAt(i));
}

int CRecordListPage::SetRowTexts(int row, const QStringList& texts) {
    if (row < 0) {
        row = m_wndList->rowCount();
        m_wndList->insertRow(row);
    }
    // Texts beyond the column count are dropped, and with fewer texts the remaining cells of an
    // existing row are left unchanged.
    for (int c = 0; c < texts.size() && c < m_wndList->columnCount(); ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        if (m_centred[static_cast<size_t>(c)]) item->setTextAlignment(Qt::AlignCenter);
        m_wndList->setItem(row, c, item);
    }
    return 1;
}

void CRecordListPage::OnAdd() {
    // The limit is checked against the records, not the rows: with maxRecords 3 and three records,
    // the fourth add is refused before any editor opens.
    if (RecordCount() >= m_maxRecords) {
        ui::Refuse(this, m_texts.full);
        return;
    }
    RunEditor(-1);
}

void CRecordListPage::OnModify() {
    const std::vector<int> rows = ui::SelectedRows(m_wndList);
    if (rows.empty()) {
        ui::Refuse(this, m_texts.selectToModify);
        return;
    }
    if (rows.size() > 1) {
        ui::Refuse(this, m_texts.oneAtATime);
        return;
    }
    RunEditor(rows.front());
}

void CRecordListPage::OnDoubleClick() {
    // A double click acts like modify only when exactly one row is selected; otherwise it does
    // nothing, without the refusal boxes.
    if (ui::SelectedRows(m_wndList).size() == 1) OnModify();
}

// One question per row selected when the button was pressed; a row deleted moves
// the later ones up.
void CRecordListPage::OnDelete() {
    const std::vector<int> rows = ui::SelectedRows(m_wndList);
    if (rows.empty()) {
        ui::Refuse(this, m_texts.selectToDelete);
        return;
    }
    int removed = 0;
    for (int selected : rows) {
        // rows holds the indices as they were before any removal. With 2 and 5 selected in that
        // order and row 2 deleted, the old row 5 is now row 4. A row answered No does not count,
        // so the rows after it keep their offset.
        const int row = selected - removed;
        const QString name = ui::CellText(m_wndList, row, 0);
        if (!ui::AskYes(this, m_texts.deleteQuestion.arg(name), false)) continue;
        m_wndList->removeRow(row);
        // The table row and the record go at the same index, which keeps row i showing record i.
        RemoveRecord(row);
        ++removed;
    }
}
