/*
 * Lets the user pick a day and lists that day's sent and received file tasks in two tables.
 * OnQuery checks the date and passes it as yyyyMMdd to QueryHistory. QueryHistory clears both
 * tables and reads the send file, then the receive file, through ReadDayFile. AddRecord places
 * each record that is read in the table chosen by the record's own direction. ReadDayFile's result
 * tells QueryHistory whether to go on, to note a missing file, or to stop at once.
 */
#include "dialogs/HistDlg.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <ctime>
#include <string>

#include "app/Prompter.h"
#include "dialogs/DialogKit.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/daytasks/DayTaskReader.h"
#include "frame/StateNames.h"

using namespace dialogs;

namespace {

// Widths for the window's font: a state name and a time show whole.
std::vector<Column> HistoryColumns(const QString& firstTitle) {
    // The first column's title is passed in, so the send table names the target station and the
    // receive table names the source station, with the same layout.
    return {{firstTitle, 200},
            {QStringLiteral("状态"), 120},
            {QStringLiteral("任务开始时间"), 130},
            {QStringLiteral("任务结束时间"), 130},
            {QStringLiteral("文件名称"), 120},
            {QStringLiteral("类型"), 55},
            {QStringLiteral("大小(字节)"), 90},
            {QStringLiteral("文件时间"), 130},
            {QStringLiteral("文件路径"), 240}};
}

QString TimeText(int32_t seconds) {
    const time_t t = seconds;
    struct tm local {};
    // The seconds are read as local time. The formatted text is sixteen characters, well inside
    // the 32-byte buffer.
    localtime_r(&t, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return QString::fromLatin1(text);
}

// A task's start or end that has not happened shows blank.
QString TaskTimeText(int32_t seconds) { return seconds == 0 ? QStringLiteral(" ") : TimeText(seconds); }

}  // namespace

CHistDlg::CHistDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CHistDlg"));
    setWindowTitle(QStringLiteral("历史收发信息查询"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/mirvo.png")));
    auto* layout = new QVBoxLayout(this);

    auto* query = new QGroupBox(QStringLiteral("请输入查询条件"), this);
    auto* queryRow = new QHBoxLayout(query);
    queryRow->addWidget(new QLabel(QStringLiteral("选择日期:"), query));
    m_date = new QDateEdit(QDate::currentDate(), query);
    m_date->setObjectName(QStringLiteral("DateEdit"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_date->setAlignment(Qt::AlignRight);
    m_date->setMinimumWidth(150);
    queryRow->addWidget(m_date);
    QPushButton* run = MakeButton(query, QStringLiteral("查询"), "QueryButton");
    queryRow->addWidget(run);
    queryRow->addStretch();
    layout->addWidget(query);

    m_sendLabel = new QLabel(QStringLiteral("发送文件"), this);
    m_sendLabel->setObjectName(QStringLiteral("SendLabel"));
    m_sendList = MakeReportList(this, "SendList", HistoryColumns(QStringLiteral("目标小站号")));
    m_recvLabel = new QLabel(QStringLiteral("接收文件"), this);
    m_recvLabel->setObjectName(QStringLiteral("RecvLabel"));
    m_recvList = MakeReportList(this, "RecvList", HistoryColumns(QStringLiteral("源小站号")));
    layout->addWidget(m_sendLabel);
    layout->addWidget(m_sendList, 1);
    layout->addWidget(m_recvLabel);
    layout->addWidget(m_recvList, 1);

    connect(run, &QPushButton::clicked, this, &CHistDlg::OnQuery);
    resize(1200, 620);
}

void CHistDlg::OnQuery() {
    const QDate date = m_date->date();
    if (!date.isValid()) {
        ui::MessageBox(this, QStringLiteral("请首先设置时间!"), AppTitle(), ui::BoxIcon::Warning);
        m_date->setFocus();
        return;
    }
    QueryHistory(date.toString(QStringLiteral("yyyyMMdd")));
}

void CHistDlg::QueryHistory(const QString& date) {
    // Both tables are emptied first, so no rows from an earlier query survive, whatever this one
    // finds.
    m_sendList->setRowCount(0);
    m_recvList->setRowCount(0);
    const std::string folder = g_context.Layout().ProgramDir();
    // Without a program directory nothing is read, and the labels keep whatever counts they showed
    // before.
    if (folder.empty()) return;
    bool missing = false;
    for (const char* direction : {"/send", "/recv"}) {
        // The name is the program directory, the direction, and then the eight-digit date with no
        // separator, such as ProgramDir + "/recv" + yyyyMMdd.
        const FileResult result = ReadDayFile(folder + direction + ToUtf8(date));
        // A stop returns before the labels are updated. If the stop comes from the receive file,
        // the send rows already read stay in their table.
        if (result == FileResult::kStop) return;
        missing = missing || result == FileResult::kMissing;
    }
    // A missing file has already shown its own box, so the no-records box appears only when
    // neither file was missing and no visible record was found.
    if (m_sendList->rowCount() == 0 && m_recvList->rowCount() == 0 && !missing) {
        ui::MessageBox(this, QStringLiteral("历史库中无文件任务记录"), QStringLiteral("提示"), ui::BoxIcon::Information);
        return;
    }
    m_sendLabel->setText(QStringLiteral("发送文件:(%1个)").arg(m_sendList->rowCount()));
    m_recvLabel->setText(QStringLiteral("接收文件:(%1个)").arg(m_recvList->rowCount()));
}

CHistDlg::FileResult CHistDlg::ReadDayFile(const std::string& name) {
    DayTaskReader reader;
    // Every reader outcome returns from the switch except kOpened, which falls through to the
    // reading loop below.
    switch (reader.Open(name)) {
    case DayTaskReader::kMissing:
        LOG_MAIN(3, "打开文件任务文件失败,文件名[%s]", name.c_str());
        ui::MessageBox(this, QStringLiteral("历史文件任务%1不存在").arg(FromUtf8(name)), AppTitle(),
                       ui::BoxIcon::Warning);
        return FileResult::kMissing;
    case DayTaskReader::kOpenFailed:
        // There, but not to be opened (no right, a loop of links) or no regular
        // file (a FIFO is never waited on): passed over without a box, as a file
        // that holds nothing.
        LOG_MAIN(3, "Open文件失败!");
        return FileResult::kRead;
    // An empty file counts as read, adding no rows and showing nothing.
    case DayTaskReader::kEmpty: return FileResult::kRead;
    case DayTaskReader::kWrongVersion:
        LOG_MAIN(3, "未知版本的历史库，请用旧版本程序打开该历史库[%s]!", name.c_str());
        ui::MessageBox(this, QStringLiteral("未知版本的历史库，请用旧版本程序打开该历史库"), QStringLiteral("提示"),
                       ui::BoxIcon::Warning);
        // A wrong version stops the whole query, so the other direction's file is not read either.
        return FileResult::kStop;
    case DayTaskReader::kUnreadable:
        LOG_MAIN(3, "读任务文件失败!");
        return FileResult::kStop;
    case DayTaskReader::kOpened: break;
    }
    // Painting is switched off for the bulk insert and switched back on once every slot has been
    // tried.
    m_sendList->setUpdatesEnabled(false);
    m_recvList->setUpdatesEnabled(false);
    FileTaskRecord record;
    for (int slot = 0; slot < reader.Count(); ++slot)
        if (reader.Read(slot, record) && !record.Hidden) AddRecord(record);
    m_sendList->setUpdatesEnabled(true);
    m_recvList->setUpdatesEnabled(true);
    return FileResult::kRead;
}

// The record's own direction chooses its list, whichever file it came from.
void CHistDlg::AddRecord(const FileTaskRecord& record) {
    const FileTask& task = record.FileTask;
    // A sent task shows its destination ID and source file path. A received one shows its source
    // ID and the record's local path. A record with no peer ID adds no row.
    const bool sent = record.Direction == TaskDirSend;
    const std::string peer = sent ? task.GetDestId() : task.GetSrcId();
    if (peer.empty()) return;
    const std::string path = sent ? task.GetSrcFilePath() : record.GetLocalPath();
    QTableWidget* list = sent ? m_sendList : m_recvList;
    InsertReportRow(list, list->rowCount(),
                    {FromUtf8(peer), QString::fromUtf8(TaskStateName(record.State)), TaskTimeText(record.StartTime),
                     TaskTimeText(record.FinishTime), FromUtf8(ExtractFileName(path)), FromUtf8(task.GetType()),
                     QString::number(task.Length), TimeText(task.time), FromUtf8(ExtractFileDir(path))});
}
