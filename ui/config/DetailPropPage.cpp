/*
 * The contacts page: a record list built on CRecordListPage with the contacts' captions and
 * columns. Its hooks count, show, edit and remove the sheet's contacts, and a button opens the
 * default-rule dialog.
 */
#include "config/DetailPropPage.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <QTableWidget>

#include "app/Prompter.h"
#include "config/ConfigPropSheet.h"
#include "config/ConfigText.h"
#include "config/DetailDlg.h"
#include "config/FolderRecordColumns.h"
#include "config/RulePropPage.h"

using namespace ui;

namespace {

CRecordListPage::Texts ContactTexts() {
    CRecordListPage::Texts t;
    t.group = QStringLiteral("文件收发详细配置");
    t.deleteButton = QStringLiteral("删除(&D)");
    t.full = QStringLiteral("已经达到最大连接人数目,不能继续添加!");
    t.selectToModify = QStringLiteral("请先选择一个用户,然后修改");
    t.oneAtATime = QStringLiteral("请每次修改一个用户的配置");
    t.selectToDelete = QStringLiteral("请先选择连接人,然后删除");
    t.deleteQuestion = QStringLiteral("您确定要删除连接人%1和其相关的配置吗?");
    return t;
}

std::vector<CRecordListPage::Column> ContactColumns() {
    // Two contact columns, the six folder columns, none between, the three of yesterday's scan,
    // then two force columns: 2 + 6 + 3 + 2 = 13, matched cell for cell by RowTexts.
    return FolderRecordColumns({.before = {{QStringLiteral("小站号"), 200, false}, {QStringLiteral("机构简称"), 80, false}},
                                .after = {{QStringLiteral("设置接收到前一天接收目录"), 50, false},
                                          {QStringLiteral("接收时间点"), 60, false}}});
}

}  // namespace

CDetailPropPage::CDetailPropPage(CConfigPropSheet* sheet)
    : CRecordListPage(sheet, QStringLiteral("根据连接人进行配置"), ContactTexts(), ContactColumns(), kMaxLinkUsers) {
    setObjectName(QStringLiteral("DetailPropPage"));
    List()->setObjectName(QStringLiteral("ContactList"));
    m_defaultRules = new QPushButton(QStringLiteral("设置默认配置"), this);
    m_defaultRules->setObjectName(QStringLiteral("DefaultRulesButton"));
    // The button is inserted at position 0, so it sits first in the base's button row.
    ButtonRow()->insertWidget(0, m_defaultRules);
    connect(m_defaultRules, &QPushButton::clicked, this, &CDetailPropPage::OnDefaultRules);
}

void CDetailPropPage::OnInitDialog() {
    // The contacts are marked as changed before the list is filled, and nothing on this page
    // clears the mark.
    Sheet()->m_bContactsChanged = 1;
    FillList();
}

QStringList CDetailPropPage::RowTexts(const CLinkUserInfo& u) {
    return FolderRecordCells(u, {.before = {FromStd(u.UserID), FromStd(u.UserName)},
                                 .after = {YesNo(u.ForceDate), TimeText(u.ForceHourMinPoint)}});
}

int CDetailPropPage::RecordCount() const { return static_cast<int>(Sheet()->m_contacts.size()); }

QStringList CDetailPropPage::RowTextsAt(int index) const {
    return RowTexts(Sheet()->m_contacts[static_cast<size_t>(index)]);
}

void CDetailPropPage::RunEditor(int index) {
    // The dialog lives on the stack for the modal run. On OK it stores the record and updates this
    // page's row itself.
    CDetailDlg dialog(Sheet(), this, index);
    RunModal(&dialog);
}

// Business types that list the contact keep listing it: they are the user's to edit.
void CDetailPropPage::RemoveRecord(int index) {
    auto& contacts = Sheet()->m_contacts;
    // Later contacts move down one index.
    contacts.erase(contacts.begin() + index);
}

void CDetailPropPage::OnDefaultRules() {
    CRulePropPage dialog(Sheet(), this);
    RunModal(&dialog);
}
