/*
 * Base dialog for one folder record, shared by the contact and business-type editors. The
 * constructor makes the path group and the schedule, yesterday-scan and compression groups without
 * placing them. A derived constructor adds its own widgets and then calls AssembleLayout, which
 * arranges two columns, adds OK and Cancel and sets the tab order. Each Check function tests one
 * part, shows an error, focuses the field at fault and returns false, so a derived accept can
 * chain them with &&.
 */
#include "config/FolderRecordDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/ConfigPropSheet.h"
#include "config/ConfigText.h"
#include "config/ConfigWidgets.h"
#include "config/PathRow.h"
#include "config/TimePointGroup.h"
#include "engine/config/ConfigLists.h"
#include "engine/config/PathRules.h"

using namespace ui;

CFolderRecordDlg::CFolderRecordDlg(CConfigPropSheet* sheet, QWidget* owner, int index, const QString& caption,
                                   const QString& untilText, const QString& objectName)
    : QDialog(owner), m_nIndex(index), m_pSheet(sheet) {
    setObjectName(objectName);
    // Index -1 gives the add caption, and any other index the modify one.
    setWindowTitle(caption + (index == -1 ? QStringLiteral("--添加") : QStringLiteral("--修改")));
    setWindowIcon(QIcon(QStringLiteral(":/icons/mirvo.png")));

    m_pathGroup = new QGroupBox(QStringLiteral("收发路径设置"), this);
    // This is kept as a member so a derived dialog can add rows to the path group.
    m_pathColumn = new QVBoxLayout(m_pathGroup);
    m_sendPath = new CPathRow(QStringLiteral("发送文件路径:"), QStringLiteral("SendPath"), QString(), m_pathGroup);
    m_recvPath = new CPathRow(QStringLiteral("接收文件路径:"), QStringLiteral("RecvPath"), QString(), m_pathGroup);
    m_subDir = new QCheckBox(QStringLiteral("包含子目录发送"), m_pathGroup);
    m_subDir->setObjectName(QStringLiteral("SubDirCheck"));
    m_pathColumn->addWidget(m_sendPath);
    m_pathColumn->addWidget(m_recvPath);
    m_pathColumn->addWidget(m_subDir);

    m_schedule = new CSendScheduleGroup(untilText, this);
    m_replace = new CTimePointGroup(QStringLiteral("扫描前一天目录设置"), QStringLiteral("允许扫描前一天发送目录"),
                                    QStringLiteral("设置时间点,在此时间点之前会扫描前一天发送目录,否则扫描当天目录"),
                                    QStringLiteral("Replace"), this);
    m_compressGroup = new QGroupBox(QStringLiteral("压缩设置"), this);
    m_compress = new QCheckBox(QStringLiteral("发送文件时压缩文件（对方需要解压功能）"), m_compressGroup);
    m_compress->setObjectName(QStringLiteral("CompressCheck"));
    (new QVBoxLayout(m_compressGroup))->addWidget(m_compress);
}

// Left column: the given first panels above the folders. Right column: schedule, yesterday's scan,
// then the given after panels.
void CFolderRecordDlg::AssembleLayout(const std::vector<QWidget*>& first, const std::vector<QWidget*>& after) {
    auto* left = new QVBoxLayout;
    for (QWidget* w : first) left->addWidget(w);
    left->addWidget(m_pathGroup);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(m_schedule);
    right->addWidget(m_replace);
    for (QWidget* w : after) right->addWidget(w);
    right->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    // The folders need room: both columns share the width alike.
    setMinimumWidth(980);

    auto* buttons = ui::OkCancelButtons(this, QStringLiteral("确定"), QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addWidget(buttons);

    // The tab order follows the columns: the left column, then the right column, then the buttons.
    std::vector<QWidget*> panels = first;
    for (QWidget* w : {static_cast<QWidget*>(m_pathGroup), static_cast<QWidget*>(m_schedule),
                       static_cast<QWidget*>(m_replace)})
        panels.push_back(w);
    panels.insert(panels.end(), after.begin(), after.end());
    panels.push_back(buttons);
    TabInReadingOrder(this, panels);
}

QString CFolderRecordDlg::SendFolder() const { return m_sendPath->Text(); }
QString CFolderRecordDlg::RecvFolder() const { return m_recvPath->Text(); }
int CFolderRecordDlg::SubDir() const { return m_subDir->isChecked() ? 1 : 0; }

bool CFolderRecordDlg::CheckCustomWildcards() {
    // Any occurrence of the kWildCustom marker in either folder is refused, and the send folder is
    // checked first.
    const QString custom = QString::fromLatin1(kWildCustom);
    if (SendFolder().contains(custom))
        return Refuse(this, QStringLiteral("发送目录中有尚未设置的用户自定义通配符!"), m_sendPath->Edit());
    if (RecvFolder().contains(custom))
        return Refuse(this, QStringLiteral("接收目录中有尚未设置的用户自定义通配符!"), m_recvPath->Edit());
    return true;
}

bool CFolderRecordDlg::CheckSendFolder() {
    // The trimmed text is written back into the edit, so later checks and the saved record see it.
    m_sendPath->SetText(SendFolder().trimmed());
    if (SendFolder().isEmpty()) {
        // An empty send folder is allowed after Yes. Answering No returns false with the focus on
        // the edit but shows no error box.
        if (AskYes(this, QStringLiteral("文件发送目录为空,\n您确定该配置正确吗?"))) return true;
        m_sendPath->Edit()->setFocus();
        return false;
    }
    return FitsHubBytes(SendFolder(), kMaxFolderBytes) ||
           Refuse(this, QStringLiteral("文件发送目录超长!"), m_sendPath->Edit());
}

bool CFolderRecordDlg::CheckRecvFolder() {
    m_recvPath->SetText(RecvFolder().trimmed());
    // Unlike the send folder, an empty receive folder is always refused.
    if (RecvFolder().isEmpty()) return Refuse(this, QStringLiteral("文件接收目录不能为空!"), m_recvPath->Edit());
    return FitsHubBytes(RecvFolder(), kMaxFolderBytes) ||
           Refuse(this, QStringLiteral("文件接收目录超长!"), m_recvPath->Edit());
}

bool CFolderRecordDlg::CheckClash(const std::string& other, int otherSubDir, const ClashForm& form,
                                  const ClashMessages& messages) {
    // The result chooses which of the three messages shows, and None lets the record through.
    switch (CheckFolderClash(ToStd(SendFolder()), SubDir(), other, otherSubDir, form)) {
    case FolderClash::ThisHolds: return Refuse(this, messages.thisHolds, m_sendPath->Edit());
    case FolderClash::OtherHolds: return Refuse(this, messages.otherHolds, m_sendPath->Edit());
    case FolderClash::Same: return Refuse(this, messages.same, m_sendPath->Edit());
    case FolderClash::None: break;
    }
    return true;
}

// A list that yields no time would leave a timed folder never scanned, so it
// counts as empty.
bool CFolderRecordDlg::TakeSendMode(int& sendMode, std::vector<int>& times) {
    const SendSchedule s = m_schedule->Values();
    times = ParseTimeList(ToStd(s.timeList));
    sendMode = s.sendMode;
    // Mode 0 passes whatever the list holds. For any other mode an empty parsed list is refused
    // with the focus on the time list edit, and times keeps the parsed list either way.
    if (sendMode == 0 || !times.empty()) return true;
    return Refuse(this, QStringLiteral("请发送定时发送的时间点"), m_schedule->TimeListEdit());
}
