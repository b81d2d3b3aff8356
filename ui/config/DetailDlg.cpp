/*
 * Edits one contact record of the sheet, built on the shared folder-record dialog. The constructor
 * adds the id and short-name edits, a rule button in the base's path group and the force
 * time-point group, lays them out through AssembleLayout and fills the fields. On OK, accept runs
 * the checks in a fixed order, and each check stops at its failure with the focus on the field at
 * fault. It then builds the record, stores it in the sheet's contacts and updates the page's row.
 */
#include "config/DetailDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/ConfigPropSheet.h"
#include "config/ConfigText.h"
#include "config/DetailPropPage.h"
#include "config/PathRow.h"
#include "config/RecvTaskRepath.h"
#include "config/TimePointGroup.h"
#include "engine/config/ConfigLists.h"
#include "engine/config/PathRules.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/TransferContext.h"

using namespace ui;

CDetailDlg::CDetailDlg(CConfigPropSheet* sheet, CDetailPropPage* page, int index)
    : CFolderRecordDlg(sheet, page, index, QStringLiteral("用户详细设置"), QStringLiteral("分  到"),
                       QStringLiteral("DetailDlg")),
      m_page(page) {
    auto* contact = new QGroupBox(QStringLiteral("连接人设置"), this);
    auto* grid = new QGridLayout(contact);
    m_userId = new QLineEdit(contact);
    m_userId->setObjectName(QStringLiteral("UserIdEdit"));
    m_userName = new QLineEdit(contact);
    m_userName->setObjectName(QStringLiteral("UserNameEdit"));
    // Both edits are held to the id buffer's byte limit while typing, and CheckNames measures them
    // again on OK.
    for (QLineEdit* edit : {m_userId, m_userName}) LimitHubBytes(edit, kMaxIdBytes);
    grid->addWidget(new QLabel(QStringLiteral("小站号:"), contact), 0, 0);
    grid->addWidget(m_userId, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("机构简称:"), contact), 1, 0);
    grid->addWidget(m_userName, 1, 1);

    m_applyRules = new QPushButton(QStringLiteral("根据规则生成或者修改设置"), m_pathGroup);
    m_applyRules->setObjectName(QStringLiteral("ApplyRulesButton"));
    m_pathColumn->addWidget(m_applyRules, 0, Qt::AlignRight);
    m_force = new CTimePointGroup(
        QStringLiteral("强制存放路径设置"), QStringLiteral("允许接收文件存放到前一天接收目录"),
        QStringLiteral("设置时间点,在此时间点之前,会将接收到的文件，放到昨天目录(以日期规则生成接收目录配置有效)"),
        QStringLiteral("Force"), this);
    // The contact group heads the left column above the folders. The force group and compression
    // follow the base's groups on the right.
    AssembleLayout({contact}, {m_force, m_compressGroup});
    connect(m_applyRules, &QPushButton::clicked, this, &CDetailDlg::OnApplyPathRules);
    // This is called last, once every field it fills exists.
    OnInitDialog();
}

void CDetailDlg::OnInitDialog() {
    if (m_nIndex == -1) {
        // A new contact: interval mode; the time points are left enabled.
        m_schedule->SetValues(SendSchedule());
        return;
    }
    const auto& contacts = m_pSheet->m_contacts;
    // Only -1 means a new record, so any other index outside the contacts is an error and the
    // fields stay empty.
    if (m_nIndex < -1 || m_nIndex >= static_cast<int>(contacts.size())) {
        Refuse(this, QStringLiteral("显示参数配置出错，请重新选择用户"));
        return;
    }
    ShowRecord(contacts[static_cast<size_t>(m_nIndex)]);
}

void CDetailDlg::ShowRecord(const CLinkUserInfo& u) {
    m_userId->setText(FromStd(u.UserID));
    m_userName->setText(FromStd(u.UserName));
    ShowShared(u);
    m_force->SetValues(u.ForceDate, u.ForceHourMinPoint);
}

void CDetailDlg::OnApplyPathRules() {
    const StationConfig& c = m_pSheet->m_config;
    const std::string id = ToStd(m_userId->text().trimmed());
    const std::string name = ToStd(m_userName->text().trimmed());
    // A non-empty rule is applied without asking. An empty one is applied only after Yes, and
    // answering No leaves that folder as it is.
    if (!c.SendPathRule.empty() || AskYes(this, QStringLiteral("发送文件路径规则为空,\n您确定更改当前配置吗?")))
        m_sendPath->SetText(FromStd(ExpandUserWildcards(c.SendPathRule, id, name, std::string())));
    if (!c.RecvPathRule.empty() || AskYes(this, QStringLiteral("接收文件路径规则为空,\n您确定更改当前配置吗?")))
        m_recvPath->SetText(FromStd(ExpandUserWildcards(c.RecvPathRule, id, name, std::string())));
    // The sub-folder flag and the schedule are taken from the defaults whatever was answered
    // above.
    m_subDir->setChecked(c.SubDir != 0);
    m_schedule->SetValues(ScheduleOf(c));
}

bool CDetailDlg::CheckNames() {
    // The trimmed text is written back, so the saved record holds it without surrounding spaces.
    m_userId->setText(m_userId->text().trimmed());
    if (m_userId->text().isEmpty()) return Refuse(this, QStringLiteral("连接人小站号为空!"), m_userId);
    if (!FitsHubBytes(m_userId->text(), kMaxIdBytes)) return Refuse(this, QStringLiteral("连接人的小站号超长!"), m_userId);
    m_userName->setText(m_userName->text().trimmed());
    if (m_userName->text().isEmpty()) return Refuse(this, QStringLiteral("连接人机构简称为空!"), m_userName);
    if (!FitsHubBytes(m_userName->text(), kMaxIdBytes))
        return Refuse(this, QStringLiteral("连接人机构简称超长!"), m_userName);
    return true;
}

bool CDetailDlg::CheckFolderClashes() {
    const ClashMessages withTypes{
        QStringLiteral("此目录包含着按业务类型配置中的一个发送目录,因是包含子目录发送,目录之间不能有包含关系"),
        QStringLiteral("按业务类型配置中已经包含有此发送目录,因是包含子目录发送,目录之间不能有包含关系"),
        QStringLiteral("按业务类型配置中已经有此发送目录,不同配置方式,不能有相同的发送目录")};
    const ClashMessages withContacts{
        QStringLiteral("此目录包含着按连接人配置中的一个发送目录,因包含子目录发送,目录之间不能有包含关系"),
        QStringLiteral("按连接人配置中已经包含有此发送目录,因是包含子目录发送,目录之间不能有包含关系"),
        QStringLiteral("按连接人类型配置中已经有此发送目录,不能有相同的发送目录")};
    // Business types are checked before contacts, and && stops at the first refusal, so only one
    // message shows.
    return CheckClashes(m_pSheet->m_advnTypes, -1, kContactVsBusinessType, withTypes) &&
           CheckClashes(m_pSheet->m_contacts, m_nIndex, kSameKind, withContacts);
}

bool CDetailDlg::CheckTimes() {
    if (ReadInt(m_schedule->ScanFreqEdit()) < 1)
        return Refuse(this, QStringLiteral("发送间隔时间不应该小于1分钟"), m_schedule->ScanFreqEdit());
    // A non-zero result from CheckScanWindow fails the check without a further box here.
    if (m_schedule->Values().scanTime && m_schedule->CheckScanWindow(this) != 0) return false;
    if (!IndexInRange(static_cast<int>(m_pSheet->m_contacts.size())))
        return Refuse(this, QStringLiteral("保存用户的设置失败\n请退出该页面重新进入设置!"));
    // Each time point is checked only when its group is switched on.
    if (m_replace->Flag() && !m_replace->CheckPoint(this)) return false;
    return !m_force->Flag() || m_force->CheckPoint(this);
}

bool CDetailDlg::CheckUniqueness() {
    return CheckUniqueName<CLinkUserInfo>(
        m_pSheet->m_contacts, &CLinkUserInfo::UserID, m_userId,
        QStringLiteral("连接人小站号已经存在,\n您确定要覆盖原来的配置吗?"), QStringLiteral("连接人小站号已经存在"),
        [this](const CLinkUserInfo& stored) {
            // The callback handed to CheckUniqueName re-points the receive tasks of the stored
            // contact's id at the receive folder now in the dialog.
            RepathContactRecvTasks(g_recvTasks, g_context, stored.UserID, ToStd(RecvFolder()));
        });
}

bool CDetailDlg::BuildRecord(CLinkUserInfo& u) {
    u.UserID = ToStd(m_userId->text());
    u.UserName = ToStd(m_userName->text());
    u.ForceDate = static_cast<uint8_t>(m_force->Flag());
    u.ForceHourMinPoint = m_force->Point();
    // The shared folder and schedule fields come from TakeShared, and a false result from it
    // cancels the save.
    return TakeShared(u);
}

void CDetailDlg::accept() {
    // The order matters: the name and folder checks trim and write back their texts before later
    // checks read them, so clashes are judged on the trimmed send folder.
    if (!CheckNames() || !CheckCustomWildcards() || !CheckSendFolder() || !CheckFolderClashes() ||
        !CheckRecvFolder() || !CheckTimes() || !CheckUniqueness())
        return;
    CLinkUserInfo u;
    if (!BuildRecord(u)) return;
    auto& contacts = m_pSheet->m_contacts;
    // A new contact is appended and an existing one is replaced in place, so the indexes of the
    // others do not move.
    if (m_nIndex == -1)
        contacts.push_back(u);
    else
        contacts[static_cast<size_t>(m_nIndex)] = u;
    // The page's row is updated before the dialog closes. The same index, -1 for a new contact,
    // goes to SetRow.
    m_page->SetRow(m_nIndex, u);
    QDialog::accept();
}
