/*
 * Edits one business type of the config sheet, or adds a new one when index is -1, on top of
 * CFolderRecordDlg's shared folder, schedule and compression controls. The left table lists every
 * contact of the sheet and the right one the type's linked contacts, and the >> and << buttons
 * move rows between them. accept runs the checks in a fixed order and stops at the first refusal.
 * It then builds a CAdvnInfo from the controls and the shared part, stores it in m_advnTypes by
 * index or at the end, and updates the page's row.
 */
#include "config/AdvnDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Prompter.h"
#include "config/AdvPropPage.h"
#include "config/ConfigPropSheet.h"
#include "config/ConfigText.h"
#include "config/ConfigWidgets.h"
#include "config/PathRow.h"
#include "config/RecvTaskRepath.h"
#include "config/TimePointGroup.h"
#include "engine/config/ConfigLists.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/TransferContext.h"

using namespace ui;

namespace {

// Both tables have two read-only columns, contact id and short name, and select whole rows,
// several at once, so each button can move a batch.
QTableWidget* ContactTable(const QString& name, QWidget* parent) {
    auto* table = new QTableWidget(0, 2, parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels({QStringLiteral("小站号"), QStringLiteral("机构简称")});
    table->setColumnWidth(0, 50);
    table->setColumnWidth(1, 120);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(true);
    return table;
}

void InsertContactRow(QTableWidget* table, int row, const QString& id, const QString& name) {
    table->insertRow(row);
    table->setItem(row, 0, new QTableWidgetItem(id));
    auto* nameItem = new QTableWidgetItem(name);
    nameItem->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, 1, nameItem);
}

}  // namespace

CAdvnDlg::CAdvnDlg(CConfigPropSheet* sheet, CAdvPropPage* page, int index)
    : CFolderRecordDlg(sheet, page, index, QStringLiteral("业务类型设置"), QStringLiteral("分  至"),
                       QStringLiteral("AdvnDlg")),
      m_page(page) {
    auto* names = new QWidget(this);
    auto* grid = new QGridLayout(names);
    grid->setContentsMargins(0, 0, 0, 0);
    m_name = new QLineEdit(names);
    m_name->setObjectName(QStringLiteral("AdvnNameEdit"));
    // These limits are tested again in CheckNameAndLinks after trimming.
    LimitHubBytes(m_name, kMaxIdBytes);
    m_demo = new QLineEdit(names);
    m_demo->setObjectName(QStringLiteral("DemoEdit"));
    LimitHubBytes(m_demo, kMaxDemoBytes);
    grid->addWidget(new QLabel(QStringLiteral("业务类型名称："), names), 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("描述："), names), 1, 0);
    grid->addWidget(m_demo, 1, 1);

    auto* links = new QGroupBox(QStringLiteral("业务相关连接人设置"), this);
    m_wndAllContacts = ContactTable(QStringLiteral("AllContactsList"), links);
    m_wndLinkedContacts = ContactTable(QStringLiteral("LinkedContactsList"), links);
    auto* add = new QPushButton(QStringLiteral(">>"), links);
    add->setObjectName(QStringLiteral("AddLinkButton"));
    auto* remove = new QPushButton(QStringLiteral("<<"), links);
    remove->setObjectName(QStringLiteral("RemoveLinkButton"));
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(add);
    middle->addWidget(remove);
    middle->addStretch();
    auto* linkRow = new QHBoxLayout(links);
    linkRow->addWidget(m_wndAllContacts, 1);
    linkRow->addLayout(middle);
    linkRow->addWidget(m_wndLinkedContacts, 1);

    m_sendPath->Label()->setText(QStringLiteral("发送文件路径"));
    m_recvPath->Label()->setText(QStringLiteral("接收文件路径"));
    m_multSend = new QCheckBox(QStringLiteral("是否群发"), m_pathGroup);
    m_multSend->setObjectName(QStringLiteral("MultSendCheck"));
    m_pathColumn->addWidget(m_multSend);
    AssembleLayout({names, links}, {m_compressGroup});
    connect(add, &QPushButton::clicked, this, &CAdvnDlg::OnAddContacts);
    connect(remove, &QPushButton::clicked, this, &CAdvnDlg::OnRemoveContacts);
    // Called only after every widget exists, since it writes into the tables and the schedule.
    OnInitDialog();
}

void CAdvnDlg::OnInitDialog() {
    const auto& contacts = m_pSheet->m_contacts;
    // The message does not end the setup: with no contacts the left table simply stays empty.
    if (contacts.empty()) Refuse(this, QStringLiteral("请先配置连接人信息，然后再配置业务类型"));
    for (const CLinkUserInfo& u : contacts)
        InsertContactRow(m_wndAllContacts, m_wndAllContacts->rowCount(), FromStd(u.UserID), FromStd(u.UserName));
    // A new type starts from the default send schedule and shows no stored record.
    if (m_nIndex == -1) {
        m_schedule->SetValues(SendSchedule());
        return;
    }
    const auto& types = m_pSheet->m_advnTypes;
    // An index below -1 or past the sheet's list shows a message and leaves the fields empty.
    if (m_nIndex < -1 || m_nIndex >= static_cast<int>(types.size())) {
        Refuse(this, QStringLiteral("显示参数配置出错，请重新选择业务类型"));
        return;
    }
    ShowRecord(types[static_cast<size_t>(m_nIndex)]);
}

void CAdvnDlg::ShowRecord(const CAdvnInfo& a) {
    m_name->setText(FromStd(a.AdvnName));
    m_demo->setText(FromStd(a.Demo));
    FillLinkedContacts(a.LinkUsers);
    ShowShared(a);
    m_multSend->setChecked(a.MultSend != 0);
}

void CAdvnDlg::FillLinkedContacts(const std::vector<std::string>& ids) {
    const auto& contacts = m_pSheet->m_contacts;
    for (const std::string& id : ids) {
        // Each linked id is looked up among the sheet's contacts to get its current name. An id no
        // longer there gets a warning and no row, so LinkedIds, and thus a later save, leaves it
        // out.
        auto found = std::find_if(contacts.begin(), contacts.end(), [&](const CLinkUserInfo& u) { return u.UserID == id; });
        if (found == contacts.end()) {
            MessageBox(this, QStringLiteral("连接人%1不存在或者已经删除！").arg(FromStd(id)), QStringLiteral("注意"),
                       BoxIcon::Warning);
            continue;
        }
        InsertContactRow(m_wndLinkedContacts, m_wndLinkedContacts->rowCount(), FromStd(id), FromStd(found->UserName));
    }
}

void CAdvnDlg::OnAddContacts() {
    const std::vector<int> rows = SelectedRows(m_wndAllContacts);
    if (rows.empty()) {
        Refuse(this, QStringLiteral("请先选择用户,然后添加"));
        return;
    }
    for (int row : rows) {
        const QString id = CellText(m_wndAllContacts, row, 0);
        // LinkedIds is read again for each row, so a contact added earlier in the same batch also
        // counts as present.
        const std::vector<std::string> linked = LinkedIds();
        // On the first id already linked the method returns: rows added before it stay, and the
        // rows after it are not tried.
        if (std::find(linked.begin(), linked.end(), ToStd(id)) != linked.end()) {
            MessageBox(this, QStringLiteral("您选择的用户已经存在"), QStringLiteral("提示"), BoxIcon::Warning);
            return;
        }
        // Each new contact goes to the top, so a batch ends up in the reverse of the order in
        // which rows lists it.
        InsertContactRow(m_wndLinkedContacts, 0, id, CellText(m_wndAllContacts, row, 1));
    }
}

void CAdvnDlg::OnRemoveContacts() {
    const std::vector<int> rows = SelectedRows(m_wndLinkedContacts);
    if (rows.empty()) {
        Refuse(this, QStringLiteral("请先选择用户,然后删除"));
        return;
    }
    // Removing from the back of rows keeps the numbers still to be removed pointing at the same
    // contacts, provided rows runs from top to bottom.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) m_wndLinkedContacts->removeRow(*row);
}

std::vector<std::string> CAdvnDlg::LinkedIds() const {
    std::vector<std::string> ids;
    for (int r = 0; r < m_wndLinkedContacts->rowCount(); ++r) ids.push_back(ToStd(CellText(m_wndLinkedContacts, r, 0)));
    return ids;
}

bool CAdvnDlg::CheckNameAndLinks() {
    // The trimmed text is written back into the field, so the saved name and description are the
    // trimmed ones.
    m_name->setText(m_name->text().trimmed());
    if (m_name->text().isEmpty()) return Refuse(this, QStringLiteral("业务类型名称不可为空!"), m_name);
    if (!FitsHubBytes(m_name->text(), kMaxIdBytes)) return Refuse(this, QStringLiteral("业务类型名称超长!"), m_name);
    m_demo->setText(m_demo->text().trimmed());
    if (!FitsHubBytes(m_demo->text(), kMaxDemoBytes)) return Refuse(this, QStringLiteral("业务类型描述超长!"), m_demo);
    if (m_wndLinkedContacts->rowCount() == 0) return Refuse(this, QStringLiteral("没有选择该业务类型的连接人!"));
    return true;
}

bool CAdvnDlg::CheckFolderClashes() {
    const ClashMessages withContacts{
        QStringLiteral("此目录包含着按连接人配置中的一个发送目录,因是包含子目录发送,目录之间不能有包含关系"),
        QStringLiteral("按连接人配置中已经包含有此发送目录,因是包含子目录发送,目录之间不能有包含关系"),
        QStringLiteral("按连接人配置中已经有此发送目录,不同配置方式,不能有相同的发送目录")};
    const ClashMessages withTypes{
        QStringLiteral("此目录包含着按业务类型配置中的一个发送目录,因包含子目录发送,目录之间不能有包含关系"),
        QStringLiteral("按业务类型配置中已经包含有此发送目录,因是包含子目录发送,目录之间不能有包含关系"),
        QStringLiteral("按业务类型配置中已经有此发送目录,不能有相同的发送目录")};
    // Send folders are checked against every contact's (-1 skips no entry) and against the other
    // business types, where m_nIndex skips this type's own entry. Each comparison uses its own set
    // of messages.
    return CheckClashes(m_pSheet->m_contacts, -1, kBusinessTypeVsContact, withContacts) &&
           CheckClashes(m_pSheet->m_advnTypes, m_nIndex, kSameKind, withTypes);
}

bool CAdvnDlg::CheckUniqueness() {
    return CheckUniqueName<CAdvnInfo>(
        m_pSheet->m_advnTypes, &CAdvnInfo::AdvnName, m_name,
        QStringLiteral("业务类型名称已经存在,\n您确定要覆盖原来的配置吗?"), QStringLiteral("业务类型名称已经存在"),
        [this](const CAdvnInfo& stored) {
            // Given the stored type of the same name, this points that type's receive tasks in
            // g_recvTasks at the receive folder now entered.
            RepathAdvnRecvTasks(g_recvTasks, g_context, stored.AdvnName, ToStd(RecvFolder()));
        });
}

// The interval is not tested here: a business type may keep one of 0 minutes.
bool CAdvnDlg::CheckTimes() {
    // The scan window is checked only when scanning by time is on. Any nonzero result from
    // CheckScanWindow refuses.
    if (m_schedule->Values().scanTime && m_schedule->CheckScanWindow(this) != 0) return false;
    if (m_replace->Flag() && !m_replace->CheckPoint(this)) return false;
    // Last, IndexInRange tests m_nIndex against the sheet's current count of types, and a failure
    // is refused with a message.
    return IndexInRange(static_cast<int>(m_pSheet->m_advnTypes.size())) ||
           Refuse(this, QStringLiteral("保存业务类型的设置失败\n请退出该页面重新进入设置!"));
}

bool CAdvnDlg::BuildRecord(CAdvnInfo& a) {
    a.AdvnName = ToStd(m_name->text());
    a.Demo = ToStd(m_demo->text());
    a.MultSend = m_multSend->isChecked() ? 1 : 0;
    a.LinkUsers = LinkedIds();
    // The stored count is taken from the list itself, so the two always agree.
    a.LinkUserCount = static_cast<int>(a.LinkUsers.size());
    return TakeShared(a);
}

void CAdvnDlg::accept() {
    // The name and links are settled before any folder is checked, and the uniqueness check, which
    // may repath receive tasks, runs only after both folders have passed.
    if (!CheckNameAndLinks() || !CheckCustomWildcards() || !CheckSendFolder() || !CheckFolderClashes() ||
        !CheckRecvFolder() || !CheckUniqueness() || !CheckTimes())
        return;
    CAdvnInfo a;
    if (!BuildRecord(a)) return;
    auto& types = m_pSheet->m_advnTypes;
    // An index of -1 appends a new type. Any other index replaces that entry, whose range
    // CheckTimes has already tested.
    if (m_nIndex == -1)
        types.push_back(a);
    else
        types[static_cast<size_t>(m_nIndex)] = a;
    // The page's row is updated with the same index, -1 for a new type.
    m_page->SetRow(m_nIndex, a);
    QDialog::accept();
}
