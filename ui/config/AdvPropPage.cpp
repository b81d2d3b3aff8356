/*
 * Fills the generic record-list page with the sheet's business types. The texts and columns built
 * here configure CRecordListPage, and the overrides count, render, edit and erase entries of the
 * sheet's m_advnTypes, each by its index in that vector.
 */
#include "config/AdvPropPage.h"

#include <QTableWidget>

#include "app/Prompter.h"
#include "config/AdvnDlg.h"
#include "config/ConfigPropSheet.h"
#include "config/ConfigText.h"
#include "config/FolderRecordColumns.h"
#include "engine/Utils.h"

using namespace ui;

namespace {

CRecordListPage::Texts BusinessTypeTexts() {
    CRecordListPage::Texts t;
    t.group = QStringLiteral("高级配置");
    t.deleteButton = QStringLiteral("删除(D)");
    t.full = QStringLiteral("已经达到最大业务类型数目,不能继续添加!");
    t.selectToModify = QStringLiteral("请先选择一个业务类型,然后修改");
    t.oneAtATime = QStringLiteral("请每次修改一个业务类型的配置");
    t.selectToDelete = QStringLiteral("请先选择业务类型,然后删除");
    t.deleteQuestion = QStringLiteral("您确定要删除业务类型%1和其相关的配置吗?");
    return t;
}

std::vector<CRecordListPage::Column> BusinessTypeColumns() {
    // The type's name and linked contacts come before the shared folder columns, and its
    // description goes between them, in the same shape RowTexts fills for each row.
    return FolderRecordColumns({.before = {{QStringLiteral("业务类型"), 80, false}, {QStringLiteral("连接人"), 80, false}},
                                .between = {{QStringLiteral("业务描述"), 200, false}}});
}

}  // namespace

CAdvPropPage::CAdvPropPage(CConfigPropSheet* sheet)
    : CRecordListPage(sheet, QStringLiteral("根据业务类型进行配置"), BusinessTypeTexts(), BusinessTypeColumns(),
                      kMaxAdvnTypes) {
    setObjectName(QStringLiteral("AdvPropPage"));
    List()->setObjectName(QStringLiteral("BusinessTypeList"));
}

void CAdvPropPage::OnInitDialog() {
    // The business types are marked changed before the list is filled, whether or not anything is
    // then edited.
    Sheet()->m_bAdvnChanged = 1;
    FillList();
}

QStringList CAdvPropPage::RowTexts(const CAdvnInfo& a) {
    // The linked contact ids go into a single cell, joined by JoinStringArray.
    return FolderRecordCells(a, {.before = {FromStd(a.AdvnName), FromStd(JoinStringArray(a.LinkUsers))},
                                 .between = {FromStd(a.Demo)}});
}

int CAdvPropPage::RecordCount() const { return static_cast<int>(Sheet()->m_advnTypes.size()); }

QStringList CAdvPropPage::RowTextsAt(int index) const {
    return RowTexts(Sheet()->m_advnTypes[static_cast<size_t>(index)]);
}

void CAdvPropPage::RunEditor(int index) {
    CAdvnDlg dialog(Sheet(), this, index);
    RunModal(&dialog);
}

void CAdvPropPage::RemoveRecord(int index) {
    auto& types = Sheet()->m_advnTypes;
    // Only the sheet's vector changes here. index must lie in 0 to size - 1 for erase.
    types.erase(types.begin() + index);
}
