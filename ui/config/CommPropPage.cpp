/*
 * Builds the general configuration page as seven group boxes in two columns, fills them from the
 * sheet's working StationConfig when the page is first set up, and writes them back on apply.
 * Switch check boxes grey or enable their controls through clicked handlers, while OnInitDialog
 * sets the same states directly for the loaded values. OnApply runs CheckPage, then CopyToSheet,
 * then WriteFiles, and stops at the first step that fails, so a refused page copies nothing into
 * the sheet and writes no file. Three loaded values the page never shows travel in members from
 * OnInitDialog to CopyToSheet.
 */
#include "config/CommPropPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/Prompter.h"
#include "config/ConfigPropSheet.h"
#include "config/ConfigText.h"
#include "config/PathRow.h"

using namespace ui;

namespace {

constexpr int kPathLabelWidth = 110;

// The box is parented to its group, so Qt deletes it with the group; the object name gives each
// control a fixed name such as "AddressCheck2".
QCheckBox* Check(const QString& text, const QString& name, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

QLineEdit* Edit(const QString& name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// A port or a count of days: five digits at most, in a narrow edit.
QLineEdit* NumberEdit(const QString& name, QWidget* parent) {
    QLineEdit* edit = Edit(name, parent);
    DigitsOnly(edit, 5);
    edit->setFixedWidth(70);
    return edit;
}

// The page's path rows share one label width, so their edits line up.
CPathRow* PathRow(const QString& label, const QString& name, const QString& extension, QWidget* parent) {
    auto* row = new CPathRow(label, name, extension, parent);
    row->SetLabelWidth(kPathLabelWidth);
    return row;
}

// A dotted IPv4 address as the address control takes it (a part typed so far is
// let through).
void Ipv4Only(QLineEdit* edit) {
    // One octet from 0 to 255 with no leading zero: 25[0-5] covers 250-255, 2[0-4]\d 200-249,
    // 1\d\d 100-199 and [1-9]?\d 0-99, so "01" and "256" never match.
    const QString octet = QStringLiteral("(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)");
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("%1(\\.%1){3}").arg(octet)), edit));
    // The validator admits only digits and dots, so the character limit is also the byte limit.
    edit->setMaxLength(static_cast<int>(kMaxAddressBytes));
}

// On reads a switch for the page's own logic; Flag turns it into the 0 or 1 that the StationConfig
// fields store.
bool On(const QCheckBox* box) { return box->isChecked(); }
int Flag(const QCheckBox* box) { return box->isChecked() ? 1 : 0; }

}  // namespace

// The controls exist from construction, but they stay empty until EnsureSetUp calls OnInitDialog.
CCommPropPage::CCommPropPage(CConfigPropSheet* sheet) : CConfigPage(sheet, QStringLiteral("通信参数配置")) {
    setObjectName(QStringLiteral("CommPropPage"));
    BuildControls();
}

// The order the groups are made in is the page's tab order, whatever column
// each then stands in.
void CCommPropPage::BuildControls() {
    QGroupBox* station = BuildStationGroup();
    QGroupBox* addresses = BuildAddressGroup();
    QGroupBox* backup = BuildBackupGroup();
    QGroupBox* logs = BuildLogGroup();
    QGroupBox* callInterface = BuildInterfaceGroup();
    QGroupBox* sounds = BuildSoundGroup();
    QGroupBox* other = BuildOtherGroup();
    PlaceInColumns({station, addresses, logs, other}, {backup, callInterface, sounds});
}

QGroupBox* CCommPropPage::BuildStationGroup() {
    auto* group = new QGroupBox(QStringLiteral("全局参数配置"), this);
    auto* row = new QHBoxLayout(group);
    m_userId = Edit(QStringLiteral("UserIdEdit"), group);
    LimitHubBytes(m_userId, kMaxIdBytes);
    row->addWidget(new QLabel(QStringLiteral("用户的小站号:"), group));
    // Stretch factor 1 gives the id edit the row's spare width.
    row->addWidget(m_userId, 1);
    return group;
}

// One row an address: its switch, the address, the port; a switch that is off
// greys its row.
QGroupBox* CCommPropPage::BuildAddressGroup() {
    auto* group = new QGroupBox(QStringLiteral("通信线路配置"), this);
    auto* grid = new QGridLayout(group);
    // Row i is shown as address i+1 and stands for bit i of UseIpPort.
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        m_useAddress[i] = Check(QStringLiteral("地址%1:").arg(n), QStringLiteral("AddressCheck") + n, group);
        m_ipAddress[i] = Edit(QStringLiteral("IpEdit") + n, group);
        Ipv4Only(m_ipAddress[i]);
        m_port[i] = NumberEdit(QStringLiteral("PortEdit") + n, group);
        grid->addWidget(m_useAddress[i], i, 0);
        grid->addWidget(m_ipAddress[i], i, 1);
        grid->addWidget(new QLabel(QStringLiteral("端口%1:").arg(n), group), i, 2);
        grid->addWidget(m_port[i], i, 3);
        // clicked fires only on a user's click, not on setChecked, so OnInitDialog has to set the
        // row's enabled state itself.
        connect(m_useAddress[i], &QCheckBox::clicked, this, [this, i] { OnAddressCheck(i); });
    }
    // The address column takes the grid's spare width, while the port edits keep their fixed
    // width.
    grid->setColumnStretch(1, 1);
    return group;
}

QGroupBox* CCommPropPage::BuildBackupGroup() {
    auto* group = new QGroupBox(QStringLiteral("备份文件"), this);
    auto* column = new QVBoxLayout(group);
    auto* checks = new QHBoxLayout;
    m_isBackup = Check(QStringLiteral("是否备份发送文件"), QStringLiteral("BackupCheck"), group);
    m_isMoveBackup = Check(QStringLiteral("移动备份"), QStringLiteral("MoveBackupCheck"), group);
    checks->addWidget(m_isBackup);
    checks->addWidget(m_isMoveBackup);
    checks->addStretch();
    m_backupPath = PathRow(QStringLiteral("备份目录:"), QStringLiteral("BackupPath"), QString(), group);
    auto* note = new QLabel(QStringLiteral("此功能是全局配置项，如选中此选项，会将已经发送的文件备份到此目录"), group);
    note->setWordWrap(true);
    column->addLayout(checks);
    column->addWidget(m_backupPath);
    column->addWidget(note);
    // Only the backup switch has a handler; the move-backup box enables nothing.
    connect(m_isBackup, &QCheckBox::clicked, this, &CCommPropPage::OnBackupCheck);
    return group;
}

QGroupBox* CCommPropPage::BuildLogGroup() {
    auto* group = new QGroupBox(QStringLiteral("日志管理"), this);
    auto* column = new QVBoxLayout(group);
    m_isDealLog = Check(QStringLiteral("是否自动清理软件运行相关日志"), QStringLiteral("DealLogCheck"), group);
    m_saveLogDay = NumberEdit(QStringLiteral("SaveLogDayEdit"), group);
    auto* dayRow = new QHBoxLayout;
    dayRow->addWidget(new QLabel(QStringLiteral("保留日志天数:"), group));
    dayRow->addWidget(m_saveLogDay);
    dayRow->addStretch();
    column->addWidget(m_isDealLog);
    column->addLayout(dayRow);
    connect(m_isDealLog, &QCheckBox::clicked, this, &CCommPropPage::OnDealLogCheck);
    return group;
}

QGroupBox* CCommPropPage::BuildInterfaceGroup() {
    auto* group = new QGroupBox(QStringLiteral("接口调用选项"), this);
    auto* column = new QVBoxLayout(group);
    m_isCallInterface = Check(QStringLiteral("调用接口"), QStringLiteral("CallInterfaceCheck"), group);
    m_interfacePath = PathRow(QStringLiteral("接口路径:"), QStringLiteral("InterfacePath"), QStringLiteral("exe"), group);
    column->addWidget(m_isCallInterface);
    column->addWidget(m_interfacePath);
    connect(m_isCallInterface, &QCheckBox::clicked, this, &CCommPropPage::OnCallInterfaceCheck);
    return group;
}

QGroupBox* CCommPropPage::BuildSoundGroup() {
    auto* group = new QGroupBox(QStringLiteral("播放音频选项"), this);
    auto* column = new QVBoxLayout(group);
    m_isPlayMusic = Check(QStringLiteral("播放音频文件"), QStringLiteral("PlayMusicCheck"), group);
    m_successSound =
        PathRow(QStringLiteral("成功任务音频文件:"), QStringLiteral("SuccessSound"), QStringLiteral("wav"), group);
    m_errorSound = PathRow(QStringLiteral("失败任务音频文件:"), QStringLiteral("ErrorSound"), QStringLiteral("wav"), group);
    column->addWidget(m_isPlayMusic);
    column->addWidget(m_successSound);
    column->addWidget(m_errorSound);
    connect(m_isPlayMusic, &QCheckBox::clicked, this, &CCommPropPage::OnPlayMusicCheck);
    return group;
}

QGroupBox* CCommPropPage::BuildOtherGroup() {
    auto* group = new QGroupBox(QStringLiteral("其它选项"), this);
    auto* column = new QVBoxLayout(group);
    // These two boxes have no handler and govern no other control; they are only read and written.
    m_isReReadEkey = Check(QStringLiteral("断线后重新枚举EKEY（明华EKEY不适用）"), QStringLiteral("ReReadEkeyCheck"), group);
    m_isQuendaMode = Check(QStringLiteral("运行Quenda模式（Quenda专用）"), QStringLiteral("QuendaModeCheck"), group);
    column->addWidget(m_isReReadEkey);
    column->addWidget(m_isQuendaMode);
    return group;
}

// Two columns of equal width, each group as tall as its contents and the room
// left below them.
void CCommPropPage::PlaceInColumns(std::initializer_list<QGroupBox*> left, std::initializer_list<QGroupBox*> right) {
    // Passing this installs the row layout as the page's own layout.
    auto* columns = new QHBoxLayout(this);
    // The left list is laid out first, so it becomes the left column.
    for (const auto& groups : {left, right}) {
        auto* column = new QVBoxLayout;
        for (QGroupBox* group : groups) column->addWidget(group);
        // The trailing stretch keeps the groups at their natural height and puts the leftover room
        // below them.
        column->addStretch();
        // Both columns get stretch 1, which is what makes them equal in width.
        columns->addLayout(column, 1);
    }
}

// Reached once, through EnsureSetUp, after the sheet has loaded its working copy.
void CCommPropPage::OnInitDialog() {
    const StationConfig& c = Sheet()->m_config;
    m_userId->setText(FromStd(c.USERID));
    // These three values are kept only so that CopyToSheet can write them back as they were
    // loaded.
    m_useIpPort = c.UseIpPort;
    m_commLine = c.CommLine;
    m_autoLink = c.AutoLink;
    for (int i = 0; i < 4; ++i) {
        // Example: UseIpPort 5 (binary 0101) turns on addresses 1 and 3 and greys rows 2 and 4.
        const bool on = (c.UseIpPort & (1 << i)) != 0;
        m_useAddress[i]->setChecked(on);
        m_ipAddress[i]->setText(FromStd(c.IpAddress(i + 1)));
        WriteInt(m_port[i], c.Port(i + 1));
        m_ipAddress[i]->setEnabled(on);
        m_port[i]->setEnabled(on);
    }
    m_isBackup->setChecked(c.IsBackup != 0);
    m_isMoveBackup->setChecked(c.IsMoveBackup != 0);
    m_backupPath->SetText(FromStd(c.BackupPath));
    m_isDealLog->setChecked(c.IsDealLog != 0);
    WriteInt(m_saveLogDay, c.SaveLogDay);
    m_isCallInterface->setChecked(c.IsCallInterface != 0);
    m_interfacePath->SetText(FromStd(c.CallInterfacePath));
    m_isPlayMusic->setChecked(c.IsPlayMusic != 0);
    m_successSound->SetText(FromStd(c.PlaySuccessPath));
    m_errorSound->SetText(FromStd(c.PlayErrorPath));
    m_isReReadEkey->setChecked(c.IsReReadEkey != 0);
    m_isQuendaMode->setChecked(c.IsQuendaMode != 0);
    // The edits follow their check boxes; the browse buttons stay enabled until a
    // box is clicked.
    m_backupPath->SetEnabled(c.IsBackup != 0, false);
    m_saveLogDay->setEnabled(c.IsDealLog != 0);
    m_interfacePath->SetEnabled(c.IsCallInterface != 0, false);
    m_successSound->SetEnabled(c.IsPlayMusic != 0, false);
    m_errorSound->SetEnabled(c.IsPlayMusic != 0, false);
}

// i is the row captured by the lambda in BuildAddressGroup, from 0 to 3.
void CCommPropPage::OnAddressCheck(int i) {
    const bool on = On(m_useAddress[i]);
    m_ipAddress[i]->setEnabled(on);
    m_port[i]->setEnabled(on);
}

void CCommPropPage::OnBackupCheck() { m_backupPath->SetEnabled(On(m_isBackup)); }

void CCommPropPage::OnDealLogCheck() { m_saveLogDay->setEnabled(On(m_isDealLog)); }

void CCommPropPage::OnCallInterfaceCheck() { m_interfacePath->SetEnabled(On(m_isCallInterface)); }

void CCommPropPage::OnPlayMusicCheck() {
    m_successSound->SetEnabled(On(m_isPlayMusic));
    m_errorSound->SetEnabled(On(m_isPlayMusic));
}

// Rows whose switch is off are not checked at all, so an empty or half-typed address there passes.
bool CCommPropPage::CheckAddresses() {
    for (int i = 0; i < 4; ++i) {
        if (!On(m_useAddress[i])) continue;
        const QString n = QString::number(i + 1);
        // Trimming means a row holding only spaces counts as empty.
        if (m_ipAddress[i]->text().trimmed().isEmpty())
            return Refuse(this, QStringLiteral("选择的IP地址%1未配置,请完成配置!").arg(n), m_ipAddress[i]);
        // The whole port range: the engine takes 1 to 65535 too (an edit without a
        // number reads as 0).
        if (!IsValidHubPort(ReadInt(m_port[i])))
            return Refuse(this, QStringLiteral("选择的端口%1配置错误,请完成配置!").arg(n), m_port[i]);
    }
    return true;
}

// The paths are kept as long as the file keeps them, whatever their switch says.
bool CCommPropPage::CheckPathLength(CPathRow* row, const QString& message) {
    // Through the short-circuit, Refuse runs only when the trimmed path exceeds kMaxFolderBytes in
    // the hub encoding, and its result becomes the result of the check.
    return FitsHubBytes(row->Text().trimmed(), kMaxFolderBytes) || Refuse(this, message, row->Edit());
}

bool CCommPropPage::CheckPage() {
    // The trimmed id is written back into the edit itself, because CopyToSheet stores the edit's
    // text without trimming it again.
    m_userId->setText(m_userId->text().trimmed());
    const QString id = m_userId->text();
    if (id.isEmpty()) return Refuse(this, QStringLiteral("连接人的小站号不可为空!"), m_userId);
    // The limit is measured in bytes of the hub encoding, not in characters, so a shorter id made
    // of wide characters can still be refused.
    if (!FitsHubBytes(id, kMaxIdBytes)) return Refuse(this, QStringLiteral("连接人的小站号超长!"), m_userId);
    if (!CheckAddresses()) return false;
    // An empty backup folder is refused only while backup is switched on.
    if (On(m_isBackup) && m_backupPath->Text().trimmed().isEmpty())
        return Refuse(this, QStringLiteral("当选中备份选项时，备份目录不能为空!"), m_backupPath->Edit());
    if (!CheckPathLength(m_backupPath, QStringLiteral("备份目录超长!"))) return false;
    // The day count is read even when clean-up is off. In that case any value, including 0 from an
    // empty edit, passes and is later stored.
    const int days = ReadInt(m_saveLogDay);
    // Both ends are allowed: 7 and 365 pass, while 6 or 366 are refused.
    if (On(m_isDealLog) && (days < 7 || days > 365))
        return Refuse(this, QStringLiteral("当选择日志管理时,日志保留天数介于7与365,方便管理"), m_saveLogDay);
    if (On(m_isCallInterface) && m_interfacePath->Text().trimmed().isEmpty())
        return Refuse(this, QStringLiteral("当选中调用接口选项时,接口文件路径不能为空!"), m_interfacePath->Edit());
    if (!CheckPathLength(m_interfacePath, QStringLiteral("接口文件路径超长!"))) return false;
    // Either sound path is enough: a success sound with an empty error sound passes. The focus
    // goes to the success-sound edit.
    if (On(m_isPlayMusic) && m_successSound->Text().trimmed().isEmpty() && m_errorSound->Text().trimmed().isEmpty())
        return Refuse(this,
                      QStringLiteral("所播放的音频文件路径不能为空，成功音频文件或错误音频文件,\n \t\t\t\t\t至少需要配置一项!"),
                      m_successSound->Edit());
    // The && stops at the first path that is too long, so only one message box appears.
    return CheckPathLength(m_successSound, QStringLiteral("成功任务音频文件路径超长!")) &&
           CheckPathLength(m_errorSound, QStringLiteral("失败任务音频文件路径超长!"));
}

// CopyToSheet assumes CheckPage has passed. It writes into the sheet's working copy, not into the
// running engine's configuration.
void CCommPropPage::CopyToSheet() {
    StationConfig& c = Sheet()->m_config;
    c.USERID = ToStd(m_userId->text());
    c.CommLine = m_commLine;
    c.AutoLink = m_autoLink;
    // The low four bits are rebuilt from the switches, and every higher bit is kept from the
    // loaded value. Example: loaded 0x13 with switches 1 and 3 on gives 0x10|0x1|0x4 = 0x15.
    int bits = m_useIpPort & ~0xF;
    for (int i = 0; i < 4; ++i) {
        // Address and port are stored even for a row that is switched off, so switching the row on
        // later brings them back.
        c.IpAddress(i + 1) = ToStd(m_ipAddress[i]->text().trimmed());
        c.Port(i + 1) = ReadInt(m_port[i]);
        if (On(m_useAddress[i])) bits |= 1 << i;
    }
    c.UseIpPort = bits;
    c.BackupPath = ToStd(m_backupPath->Text().trimmed());
    c.IsBackup = Flag(m_isBackup);
    c.IsMoveBackup = Flag(m_isMoveBackup);
    c.IsReReadEkey = Flag(m_isReReadEkey);
    c.IsQuendaMode = Flag(m_isQuendaMode);
    c.SaveLogDay = ReadInt(m_saveLogDay);
    c.IsDealLog = Flag(m_isDealLog);
    c.CallInterfacePath = ToStd(m_interfacePath->Text().trimmed());
    c.IsCallInterface = Flag(m_isCallInterface);
    c.PlayErrorPath = ToStd(m_errorSound->Text().trimmed());
    c.PlaySuccessPath = ToStd(m_successSound->Text().trimmed());
    c.IsPlayMusic = Flag(m_isPlayMusic);
}

// Each writer replaces its file whole, so a failure leaves that file as it was;
// the sheet stays open for another try or a cancel.
bool CCommPropPage::WriteFiles() {
    // Each entry pairs a sheet writer with the file name used in the failure message.
    CConfigPropSheet* sheet = Sheet();
    const std::pair<bool (CConfigPropSheet::*)(), const char*> writers[] = {
        {&CConfigPropSheet::WriteConfigIni, "config.ini"},
        {&CConfigPropSheet::WriteDetailIni, "detail.ini"},
        {&CConfigPropSheet::WriteAdvnIni, "advn.ini"},
    };
    // The files are written in the order config.ini, detail.ini, advn.ini. A failure stops the
    // loop, so the files before it have already been replaced and the files after it are left
    // untouched.
    for (const auto& [write, name] : writers) {
        if ((sheet->*write)()) continue;
        return Refuse(this, QStringLiteral("写配置文件[%1]失败,参数配置没有保存,请检查后重试!").arg(QString::fromLatin1(name)));
    }
    return true;
}

bool CCommPropPage::OnApply() {
    // The general page is brought to the front first, so the control that Refuse focuses is
    // visible.
    Sheet()->SetActivePage(0);
    if (!CheckPage()) return false;
    // The copy has to come before the id comparison below, because that comparison reads
    // m_config.USERID.
    CopyToSheet();
    // The day's task databases belong to the station id they were made under. On
    // a first configuration there was none, and no database to delete.
    const std::string& running = Sheet()->RunningUserId();
    // The dialog's answer is not used: writing follows whether Yes or No is chosen.
    if (!running.empty() && Sheet()->m_config.USERID != running)
        MessageBox(this, QStringLiteral("本方的用户号已经修改，请删除本地文件任务库!"), QStringLiteral("提示"),
                   BoxIcon::Question, BoxButtons::YesNo);
    return WriteFiles();
}
