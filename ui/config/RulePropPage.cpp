/*
 * Edits the station-wide send and receive folder rules, the subfolder flag and the send schedule,
 * all held in the sheet's configuration. The constructor loads them through OnInitDialog. accept
 * saves only when IsChanged finds a difference: SaveToSheet checks the fields and writes them. It
 * then asks whether to copy the rule to every contact with ApplyToContacts and, after Yes, refills
 * the detail page's list. Cancel leaves the configuration as it was.
 */
#include "config/RulePropPage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Prompter.h"
#include "config/ConfigPropSheet.h"
#include "config/ConfigText.h"
#include "config/ConfigWidgets.h"
#include "config/DetailPropPage.h"
#include "config/HelpDlg.h"
#include "config/PathRow.h"
#include "engine/config/ConfigLists.h"
#include "engine/config/PathRules.h"

using namespace ui;

CRulePropPage::CRulePropPage(CConfigPropSheet* sheet, CDetailPropPage* page)
    : QDialog(page), m_pSheet(sheet), m_page(page) {
    setObjectName(QStringLiteral("RulePropPage"));
    setWindowTitle(QStringLiteral("默认收发规则配置"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/mirvo.png")));

    auto* paths = new QGroupBox(QStringLiteral("收发路径设置"), this);
    auto* pathColumn = new QVBoxLayout(paths);
    m_sendRule = new CPathRow(QStringLiteral("发送文件路径:"), QStringLiteral("SendRule"), QString(), paths);
    m_recvRule = new CPathRow(QStringLiteral("接收文件路径:"), QStringLiteral("RecvRule"), QString(), paths);
    m_subDir = new QCheckBox(QStringLiteral("包含子目录发送"), paths);
    m_subDir->setObjectName(QStringLiteral("SubDirCheck"));
    auto* help = new QPushButton(QStringLiteral("通配符说明"), paths);
    help->setObjectName(QStringLiteral("WildcardHelpButton"));
    auto* optionRow = new QHBoxLayout;
    optionRow->addWidget(m_subDir);
    optionRow->addStretch();
    optionRow->addWidget(help);
    pathColumn->addWidget(m_sendRule);
    pathColumn->addWidget(m_recvRule);
    pathColumn->addLayout(optionRow);
    m_schedule = new CSendScheduleGroup(QStringLiteral("分  至"), this);

    auto* buttons = ui::OkCancelButtons(this, QStringLiteral("确定(&K)"), QStringLiteral("取消(&C)"));
    buttons->findChild<QPushButton*>(QStringLiteral("OkButton"))->setDefault(true);
    // OK goes through this class's accept, which may keep the dialog open. Cancel closes it at
    // once.
    connect(buttons, &QDialogButtonBox::accepted, this, &CRulePropPage::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &CRulePropPage::OnWildcardHelp);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(paths);
    layout->addWidget(m_schedule);
    layout->addWidget(buttons);
    // Only the width is set; the height stays as the layout gives it.
    resize(560, height());
    OnInitDialog();
}

void CRulePropPage::OnInitDialog() {
    const StationConfig& c = m_pSheet->m_config;
    m_sendRule->SetText(FromStd(c.SendPathRule));
    m_recvRule->SetText(FromStd(c.RecvPathRule));
    m_subDir->setChecked(c.SubDir != 0);
    // No field of this dialog shows the receive interval. It is carried through from the
    // configuration, so IsChanged and SaveToSheet compare and write back the stored value.
    m_recvScanFreq = c.RecvScanFreq;
    m_schedule->SetValues(ScheduleOf(c));
}

QString CRulePropPage::SendRule() const { return m_sendRule->Text(); }
QString CRulePropPage::RecvRule() const { return m_recvRule->Text(); }

// Returns 1 at the first difference from the configuration and 0 when there is none. The window's
// begin and end are compared only when the window is on, so edits to a disabled window count as no
// change. The stored send mode is reduced to 0 or 1 before it is compared. The time list is
// compared as text against the stored times formatted back.
int CRulePropPage::IsChanged() const {
    const StationConfig& c = m_pSheet->m_config;
    const SendSchedule s = m_schedule->Values();
    if (ToStd(SendRule()) != c.SendPathRule || ToStd(RecvRule()) != c.RecvPathRule) return 1;
    if (s.scanTime != c.ScanTime || (m_subDir->isChecked() ? 1 : 0) != c.SubDir || s.scanFreq != c.SendScanFreq ||
        m_recvScanFreq != c.RecvScanFreq)
        return 1;
    if (s.scanTime && (s.BeginTime() != c.BeginTime || s.EndTime() != c.EndTime)) return 1;
    if (s.sendMode != (c.SendMode != 0 ? 1 : 0)) return 1;
    return ToStd(s.timeList) != FormatTimeList(c.TimerSendTimes) ? 1 : 0;
}

// Returns 0 to go on, or result to stop. An empty rule passes only after Yes to the question; a
// rule with text must fit the folder byte limit. The refusal names the send or the receive folder
// by comparing row with m_sendRule.
int CRulePropPage::CheckRule(CPathRow* row, const QString& emptyQuestion, int result) {
    if (row->Text().isEmpty()) {
        if (AskYes(this, emptyQuestion)) return 0;
        row->Edit()->setFocus();
        return result;
    }
    if (FitsHubBytes(row->Text(), kMaxFolderBytes)) return 0;
    const bool send = row == m_sendRule;
    Refuse(this, send ? QStringLiteral("文件发送目录超长!") : QStringLiteral("文件接收目录超长!"), row->Edit());
    return result;
}

// Trims the rules back into their edits first, so the checks and the saved values see the same
// text. Returns 0 after writing, or the code of the first failing check: -1 for the send rule, -2
// for the receive rule, -3 for the send interval, -4 for the receive interval or for missing
// times, and -5 for the scan window.
int CRulePropPage::SaveToSheet() {
    m_sendRule->SetText(SendRule().trimmed());
    m_recvRule->SetText(RecvRule().trimmed());
    if (int r = CheckRule(m_sendRule, QStringLiteral("文件发送目录为空,\n您确定该配置正确吗?"), -1)) return r;
    if (int r = CheckRule(m_recvRule, QStringLiteral("文件接收目录为空,\n您确定该配置正确吗?"), -2)) return r;
    const SendSchedule s = m_schedule->Values();
    if (s.scanFreq < 1) {
        Refuse(this, QStringLiteral("发送间隔时间不应该小于1分钟"), m_schedule->ScanFreqEdit());
        return -3;
    }
    // m_recvScanFreq is the stored value, so this refuses only when the configuration already held
    // less than 1.
    if (m_recvScanFreq < 1) {
        Refuse(this, QStringLiteral("接收间隔时间不应该小于1分钟"));
        return -4;
    }
    if (s.scanTime && m_schedule->CheckScanWindow(this) != 0) return -5;
    // The times are parsed and stored even when the mode is not timed.
    const std::vector<int> times = ParseTimeList(ToStd(s.timeList));
    if (s.sendMode != 0 && times.empty()) {
        Refuse(this, QStringLiteral("请发送定时发送的时间点"), m_schedule->TimeListEdit());
        return -4;
    }
    // Nothing reaches the configuration until every check has passed, so a refusal leaves it
    // unchanged.
    StationConfig& c = m_pSheet->m_config;
    c.SendMode = s.sendMode;
    c.TimerSendTimes = times;
    c.ScanTime = s.scanTime;
    c.BeginTime = s.BeginTime();
    c.EndTime = s.EndTime();
    c.SubDir = m_subDir->isChecked() ? 1 : 0;
    c.SendScanFreq = s.scanFreq;
    c.RecvScanFreq = m_recvScanFreq;
    c.SendPathRule = ToStd(SendRule());
    c.RecvPathRule = ToStd(RecvRule());
    return 0;
}

void CRulePropPage::ApplyToContacts() {
    // The flag is set even when some contacts keep their folders.
    m_pSheet->m_bDefaultRuleApplied = 1;
    const StationConfig& c = m_pSheet->m_config;
    QStringList keptFolders;
    for (CLinkUserInfo& u : m_pSheet->m_contacts) {
        u.SendMode = c.SendMode;
        u.SendScanFreq = c.SendScanFreq;
        u.TimerSendTimes = c.TimerSendTimes;
        u.ScanTime = c.ScanTime;
        u.SubDir = c.SubDir;
        u.BeginTime = c.BeginTime;
        u.EndTime = c.EndTime;
        // The rule's wildcards are filled from each contact's id and name, with an empty last
        // argument.
        const std::string send = ExpandUserWildcards(c.SendPathRule, u.UserID, u.UserName, std::string());
        const std::string recv = ExpandUserWildcards(c.RecvPathRule, u.UserID, u.UserName, std::string());
        // A folder the file could not keep whole would come back cut: the contact
        // keeps the folders it has.
        if (!FitsHubBytes(FromStd(send), kMaxFolderBytes) || !FitsHubBytes(FromStd(recv), kMaxFolderBytes)) {
            // The contact still takes the schedule fields copied above; only its two folders stay.
            keptFolders << FromStd(u.UserID);
            continue;
        }
        u.SendPath = send;
        u.RecvPath = recv;
    }
    // One warning lists every contact that kept its folders, by id, one per line.
    if (!keptFolders.isEmpty())
        MessageBox(this,
                   QStringLiteral("以下连接人按默认规则生成的收发目录超长,保留了原来的收发目录:\n") +
                       keptFolders.join(QLatin1Char('\n')),
                   QStringLiteral("注意"), BoxIcon::Warning);
}

void CRulePropPage::accept() {
    // An unchanged dialog closes as accepted, without saving or asking.
    if (!IsChanged()) {
        QDialog::accept();
        return;
    }
    // A failed check keeps the dialog open; the check has already shown its box.
    if (SaveToSheet() < 0) return;
    // After No the configuration is still saved and the dialog closes as accepted, but the
    // contacts keep their own settings.
    if (AskYes(this, QStringLiteral("默认规则设置已经改变. 要根据默认规则,改变每个连接人的配置吗?"))) {
        ApplyToContacts();
        // The detail page's list is refilled so its rows show the changed contacts.
        m_page->FillList();
    }
    QDialog::accept();
}

void CRulePropPage::OnWildcardHelp() {
    // The help dialog lives on the stack and runs modally, so it is gone when this returns.
    CHelpDlg dialog(this);
    RunModal(&dialog);
}
