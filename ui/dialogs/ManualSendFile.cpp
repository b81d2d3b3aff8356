/*
 * Builds the manual send dialog and carries out its OK. Files from the picker go either to the
 * contacts moved into the right-hand list or to every contact that the chosen business type links.
 * OK runs in a fixed order: it gathers the recipients, has ManualSendTasks check the files, reads
 * their checksums while events run, adds each recipient's tasks, refills the main window's task
 * list and then shows the report's box. m_reading is set only across the read, and while it is set
 * both accept and reject return at once.
 */
#include "dialogs/ManualSendFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "app/Prompter.h"
#include "config/ConfigWidgets.h"
#include "dialogs/DialogKit.h"
#include "dialogs/DirTreeCtrl.h"
#include "dialogs/FilePicker.h"
#include "dialogs/ManualSendChecksums.h"
#include "dialogs/ManualSendTasks.h"
#include "engine/TransferContext.h"
#include "frame/MainFrame.h"

using namespace dialogs;

namespace {

const QString kError = QStringLiteral("错误");
const QString kNote = QStringLiteral("提示");

// Two columns, the id first and the short name second; the handlers read the id from column 0 and
// the name from column 1.
QTableWidget* MakeContactList(QWidget* parent, const char* name) {
    QTableWidget* list = MakeReportList(parent, name,
                                        {{QStringLiteral("小站号"), 200, Qt::AlignLeft},
                                         {QStringLiteral("机构简称"), 100, Qt::AlignHCenter}});
    list->horizontalHeader()->setStretchLastSection(true);
    return list;
}

}  // namespace

ManualSendFile::ManualSendFile(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ManualSendFile"));
    setWindowTitle(QStringLiteral("手工发送文件"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/mirvo.png")));
    auto* layout = new QVBoxLayout(this);

    m_files = new CFilePicker(QStringLiteral("选择要发送的文件"), this);
    layout->addWidget(m_files, 3);

    layout->addWidget(new QLabel(QStringLiteral("发送到选定的连接人"), this));
    auto* contactRow = new QHBoxLayout;
    m_contacts = MakeContactList(this, "ContactList");
    m_recipients = MakeContactList(this, "RecipientList");
    auto* contactButtons = new QVBoxLayout;
    QPushButton* add = MakeButton(this, QStringLiteral(">>"), "AddContactButton");
    QPushButton* remove = MakeButton(this, QStringLiteral("<<"), "RemoveContactButton");
    contactButtons->addStretch();
    contactButtons->addWidget(add);
    contactButtons->addWidget(remove);
    contactButtons->addStretch();
    contactRow->addWidget(m_contacts, 3);
    contactRow->addLayout(contactButtons);
    contactRow->addWidget(m_recipients, 3);
    layout->addLayout(contactRow, 2);

    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(QStringLiteral("按照业务类型发送到配置的连接人"), this));
    typeRow->addSpacing(16);
    typeRow->addWidget(new QLabel(QStringLiteral("业务类型:"), this));
    m_types = new QComboBox(this);
    m_types->setObjectName(QStringLiteral("BusinessTypeCombo"));
    m_types->setMinimumWidth(160);
    typeRow->addWidget(m_types);
    m_groupSend = new QCheckBox(QStringLiteral("是否群发"), this);
    m_groupSend->setObjectName(QStringLiteral("GroupSendCheck"));
    typeRow->addWidget(m_groupSend);
    typeRow->addStretch();
    QDialogButtonBox* buttons = MakeOkCancel(this, QStringLiteral("确定"), QStringLiteral("取消"));
    typeRow->addWidget(buttons);
    layout->addLayout(typeRow);

    connect(add, &QPushButton::clicked, this, &ManualSendFile::OnAddContacts);
    connect(remove, &QPushButton::clicked, this, &ManualSendFile::OnRemoveContacts);
    connect(m_contacts, &QTableWidget::cellDoubleClicked, this, [this] {
        if (!ui::SelectedRows(m_contacts).empty()) OnAddContacts();
    });
    // This is connected before the combo is filled, so any index change that FillBusinessTypes
    // makes also sets the contact lists' enabled state.
    connect(m_types, &QComboBox::currentIndexChanged, this, &ManualSendFile::OnBusinessTypeChanged);
    connect(buttons, &QDialogButtonBox::accepted, this, &ManualSendFile::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    FillContacts();
    FillBusinessTypes();
    resize(860, 640);
}

void ManualSendFile::FillContacts() {
    for (const CLinkUserInfo& user : g_context.m_linkUsers)
        InsertReportRow(m_contacts, m_contacts->rowCount(), {FromUtf8(user.UserID), FromUtf8(user.UserName)});
}

// The station's business types, sorted, and an empty entry (first) that sends
// to chosen contacts instead; nothing is chosen at first.
void ManualSendFile::FillBusinessTypes() {
    const StationConfig& config = g_context.m_config;
    QStringList names;
    // AdvnCount is bounded by the vector's size, so a larger count reads nothing past the end. A
    // count of 0 or below gives only the empty entry.
    const int count = std::min<int>(config.AdvnCount, static_cast<int>(config.AdvnTypes.size()));
    for (int i = 0; i < count; ++i) names << FromUtf8(config.AdvnTypes[static_cast<size_t>(i)]);
    names << QString();
    std::sort(names.begin(), names.end(), AlphabeticLess);
    m_types->addItems(names);
    // With index -1, currentText is empty, which both OnBusinessTypeChanged and accept take as
    // sending to chosen contacts.
    m_types->setCurrentIndex(-1);
}

void ManualSendFile::OnAddContacts() {
    const std::vector<int> rows = ui::SelectedRows(m_contacts);
    if (rows.empty()) {
        ui::MessageBox(this, QStringLiteral("请先选择用户,然后添加"), kError, ui::BoxIcon::Error);
        m_contacts->setFocus();
        return;
    }
    // Adding stops at the first selected id that is already a recipient: the rows before it stay
    // added, and those after it are not added.
    for (int row : rows) {
        const QString id = m_contacts->item(row, 0)->text();
        if (!m_recipients->findItems(id, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
            ui::MessageBox(this, QStringLiteral("您选择的用户已经存在"), kNote, ui::BoxIcon::Warning);
            return;
        }
        // Each row is inserted at the top, so several rows added at once end up in the reverse of
        // the order SelectedRows gives.
        InsertReportRow(m_recipients, 0, {id, m_contacts->item(row, 1)->text()});
    }
}

void ManualSendFile::OnRemoveContacts() {
    const std::vector<int> rows = ui::SelectedRows(m_recipients);
    if (rows.empty()) {
        ui::MessageBox(this, QStringLiteral("请先选择用户,然后删除"), kError, ui::BoxIcon::Error);
        m_recipients->setFocus();
        return;
    }
    std::vector<int> removed;
    for (int row : rows) {
        const QString text = QStringLiteral("您确定要删除连接人%1吗?").arg(m_recipients->item(row, 0)->text());
        // Any answer but No counts as yes. Rows are only collected here, so every question is
        // asked before the list changes.
        if (ui::MessageBox(this, text, kNote, ui::BoxIcon::Question, ui::BoxButtons::YesNo) != ui::kAnswerNo)
            removed.push_back(row);
    }
    // The rows are removed from the back. With SelectedRows in ascending order, rows 2 and 5 go as
    // 5 then 2; removing 2 first would shift the old row 5 to index 4.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) m_recipients->removeRow(*it);
}

// A business type chooses its own contacts: the contact lists rest meanwhile.
void ManualSendFile::OnBusinessTypeChanged() {
    const bool byContacts = m_types->currentText().isEmpty();
    m_contacts->setEnabled(byContacts);
    m_recipients->setEnabled(byContacts);
}

void ManualSendFile::accept() {
    // The read below runs the event loop, so a second OK can arrive here; it is dropped until the
    // first one is done.
    if (m_reading) return;
    std::vector<std::string> files = m_files->Paths();
    if (files.empty()) {
        ui::MessageBox(this, QStringLiteral("请选择要发送的文件"), kError, ui::BoxIcon::Error);
        m_files->Tree()->setFocus();
        return;
    }
    ManualSendTasks tasks(std::move(files));
    const std::string type = ToUtf8(m_types->currentText());
    std::vector<Recipient> recipients;
    // Recipients are gathered before any file is read, so a missing configuration ends the OK
    // without reading the files.
    if (!(type.empty() ? ChosenRecipients(tasks, recipients) : RecipientsOfType(type, recipients))) return;
    if (!ReadFileChecksums(tasks)) return;
    // This is the count of contacts actually found, which the report compares a file's refusals
    // against. Chosen ids that are not contacts are not counted.
    tasks.Report().SetRecipients(recipients.size());
    for (const Recipient& r : recipients)
        if (!tasks.AddForContact(*r.contact, r.type, r.compress, r.groupSend)) break;
    // The window's list shows the new tasks now: the database's reports only
    // update rows the list already holds.
    if (CMainFrame* frame = GetMainFrame()) frame->FillTaskList();
    const ui::Box box = tasks.Report().Box();
    ui::MessageBox(this, box.text, box.caption, box.icon);
    // Stopped part-way, the dialog stays for another try once the cause is mended.
    if (!tasks.Report().Stopped()) QDialog::accept();
}

void ManualSendFile::reject() {
    // The Cancel button's signal is connected to QDialog::reject and reaches this override through
    // the virtual call, so during the read it does nothing.
    if (!m_reading) QDialog::reject();
}

// A new reader is made for every OK, because Stop on a reader is never undone and a stopped reader
// fails every later read.
std::shared_ptr<CountingCrc32> ManualSendFile::NewChecksumReader() { return std::make_shared<CountingCrc32>(); }

bool ManualSendFile::ReadFileChecksums(ManualSendTasks& tasks) {
    m_reading = true;
    // CheckFiles refuses what it must and lists only the rest with their sizes, so a refused file
    // is never read.
    std::optional<FileChecksums> sums = ReadChecksums(this, tasks.CheckFiles(), NewChecksumReader());
    m_reading = false;
    if (!sums) return false;
    // SetChecksums refuses files that were unreadable or changed, so AddForContact later skips
    // them.
    tasks.SetChecksums(std::move(*sums));
    return true;
}

bool ManualSendFile::RecipientsOfType(const std::string& name, std::vector<Recipient>& out) {
    const auto found = g_context.m_advnMap.find(name);
    // A name missing from the map, or mapped to a null entry, is a configuration error rather than
    // an empty send.
    if (found == g_context.m_advnMap.end() || !found->second) {
        ui::MessageBox(this, QStringLiteral("没有找到相关业务类型的配置"), kError, ui::BoxIcon::Error);
        m_types->setFocus();
        return false;
    }
    const CAdvnInfo& advn = *found->second;
    // A configured MultSend forces group send even with the box unchecked: the box can add group
    // send but cannot take it away.
    const bool groupSend = m_groupSend->isChecked() || advn.MultSend != 0;
    // LinkUserCount never reads past the list: a count of 5 over 3 ids gives 3, and a negative
    // count gives 0, which leads to the error below.
    const size_t count = std::min(advn.LinkUsers.size(), static_cast<size_t>(std::max(advn.LinkUserCount, 0)));
    for (size_t i = 0; i < count; ++i) {
        // A linked station that is no contact (any more) is passed over.
        const auto user = g_context.m_linkUserMap.find(advn.LinkUsers[i]);
        if (user == g_context.m_linkUserMap.end() || !user->second) continue;
        // The type name passed on is the configuration's AdvnName, and compression comes from the
        // type rather than from the contact.
        out.push_back({user->second, advn.AdvnName, advn.Compress != 0, groupSend});
    }
    // Nothing would be sent: that is no success.
    if (out.empty()) {
        ui::MessageBox(this, QStringLiteral("业务类型[%1]没有配置可以发送的连接人").arg(FromUtf8(name)), kError,
                       ui::BoxIcon::Error);
        m_types->setFocus();
        return false;
    }
    return true;
}

bool ManualSendFile::ChosenRecipients(ManualSendTasks& tasks, std::vector<Recipient>& out) {
    if (m_recipients->rowCount() == 0) {
        ui::MessageBox(this, QStringLiteral("请选择发送文件的接收人或者业务类型"), kError, ui::BoxIcon::Error);
        m_contacts->setFocus();
        return false;
    }
    for (int row = 0; row < m_recipients->rowCount(); ++row) {
        const auto user = g_context.m_linkUserMap.find(ToUtf8(m_recipients->item(row, 0)->text()));
        // An id that no longer maps to a contact is named in the report and skipped. If every id
        // is like that, out ends up empty, the files are still read, and the box lists those ids
        // with no task added.
        if (user == g_context.m_linkUserMap.end() || !user->second) {
            tasks.Report().UnknownRecipient(ToUtf8(m_recipients->item(row, 0)->text()));
            continue;
        }
        // Compression follows each contact's own setting, while the group-send box applies to all
        // of them; AddFile drops compression for group sends made without a type.
        out.push_back({user->second, std::string(), user->second->Compress != 0, m_groupSend->isChecked()});
    }
    return true;
}
