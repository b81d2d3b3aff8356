/*
 * The user picks files with a CFilePicker and queues them as manual compression or decompression
 * jobs on the global compression queue. OnStart checks each path, derives its output through
 * OutputFor and queues it through QueueJob. A timer started at construction calls OnTimer, which
 * rebuilds one table row per queued job from the queue's copy of that job. Pause, the end and
 * cancel buttons, and destruction all go through StopManualJobs, which drops the manual jobs from
 * the queue and stops the workers.
 */
#include "dialogs/ManualCompress.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/Prompter.h"
#include "dialogs/DialogKit.h"
#include "dialogs/FilePicker.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/compress/CompressQueue.h"
#include "engine/compress/FileCompressor.h"
#include "frame/StateNames.h"
#include "platform/FileSystem.h"

using namespace dialogs;

ManualCompress::ManualCompress(int kind, QWidget* parent) : QDialog(parent), m_kind(kind) {
    setObjectName(QStringLiteral("ManualCompress"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/mirvo.png")));
    // The kind picks the window title.
    if (kind == kCompress) {
        setWindowTitle(QStringLiteral("手工压缩文件"));
    } else if (kind == kDecompress) {
        setWindowTitle(QStringLiteral("手工解压缩文件"));
    } else {
        ui::MessageBox(parent, QStringLiteral("未知的压缩类型，请选择压缩文件、解压缩文件"), QStringLiteral("错误"),
                       ui::BoxIcon::Error);
    }
    auto* layout = new QVBoxLayout(this);
    m_files = new CFilePicker(QStringLiteral("选择文件"), this);
    layout->addWidget(m_files, 3);

    auto* state = new QGroupBox(QStringLiteral("处理状态"), this);
    auto* stateLayout = new QVBoxLayout(state);
    m_jobs = MakeReportList(state, "JobList",
                            {{QStringLiteral("文件名"), 200, Qt::AlignLeft},
                             {QStringLiteral("状态"), 80, Qt::AlignHCenter},
                             {QStringLiteral("类型"), 50, Qt::AlignHCenter},
                             {QStringLiteral("全路径"), 300, Qt::AlignHCenter}});
    stateLayout->addWidget(m_jobs);
    layout->addWidget(state, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_start = MakeButton(this, QStringLiteral("开始"), "StartButton");
    m_pause = MakeButton(this, QStringLiteral("暂停"), "PauseButton");
    QPushButton* end = MakeButton(this, QStringLiteral("结束"), "OkButton");
    QPushButton* cancel = MakeButton(this, QStringLiteral("取消"), "CancelButton");
    for (QPushButton* button : {m_start, m_pause, end, cancel}) buttons->addWidget(button);
    layout->addLayout(buttons);

    connect(m_start, &QPushButton::clicked, this, &ManualCompress::OnStart);
    connect(m_pause, &QPushButton::clicked, this, &ManualCompress::OnPause);
    // The end and cancel buttons both close through done(), which removes the jobs; they differ
    // only in the result code.
    connect(end, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_timer, &QTimer::timeout, this, &ManualCompress::OnTimer);
    // The timer ticks from construction on, but OnTimer does nothing until a start has queued at
    // least one job.
    m_timer.start(kRefreshMs);
    resize(860, 600);
}

// Stopping again here covers a dialog destroyed without passing through done().
ManualCompress::~ManualCompress() { StopManualJobs(); }

void ManualCompress::OnStart() {
    const std::vector<std::string> paths = m_files->Paths();
    if (paths.empty()) {
        ui::MessageBox(this, QStringLiteral("请选择要压缩或解压的文件"), QStringLiteral("错误"), ui::BoxIcon::Error);
        return;
    }
    // Each start clears the rows and the job count. The start button stays disabled until a pause
    // enables it again.
    m_jobs->setRowCount(0);
    m_start->setEnabled(false);
    m_queued = 0;
    for (const std::string& path : paths) {
        const platform::FileInfo info = platform::GetFileInfo(path);
        // Missing paths and directories are only logged, with no box, and are not counted.
        if (!info.exists) {
            LOG_MAIN(1, "手工增加压缩、解压任务文件[%s]不存在", path.c_str());
            continue;
        }
        if (info.directory) {
            LOG_MAIN(1, "手工增加压缩、解压任务文件[%s]是一个目录", path.c_str());
            continue;
        }
        const std::string output = OutputFor(path);
        if (output.empty()) continue;
        // A job the queue already holds is counted too: its row stays empty.
        QueueJob(path, output, info.mtime);
        ++m_queued;
    }
    if (m_queued > 0) m_jobsQueued = true;
    // Pause is enabled even when no entry was queued.
    m_pause->setEnabled(true);
}

// A compressed file is the path with ".bz2" appended; a decompressed one the path
// without it. Only a ".bz2" name is decompressed, and no job replaces a file that
// already exists: the user picked the input, not the file a job would overwrite.
std::string ManualCompress::OutputFor(const std::string& path) {
    const QString shown = FromUtf8(path);
    std::string output;
    if (m_kind == kCompress) {
        // A negative byte count ends the entry with nothing queued.
        const long bytes = PathBytesOrRefuse(this, path);
        if (bytes < 0) return std::string();
        // With the limit at 124 bytes, a 124-byte path is queued with a 128-byte output, and a
        // 125-byte path is refused with a box.
        if (bytes > kMaxCompressPathBytes) {
            ui::MessageBox(this, QStringLiteral("压缩处理的文件名[%1]过长,无法继续处理").arg(shown), AppTitle(),
                           ui::BoxIcon::None);
            return std::string();
        }
        output = path + ".bz2";
    } else {
        if (!IsBz2FileName(path.c_str())) {
            LOG_MAIN(3, "文件[%s]不是.bz2压缩文件,无法解压", path.c_str());
            ui::MessageBox(this, QStringLiteral("文件[%1]不是.bz2压缩文件,无法解压").arg(shown), QStringLiteral("错误"),
                           ui::BoxIcon::Error);
            return std::string();
        }
        // Dropping the last four characters removes the ".bz2", so "data.txt.bz2" gives
        // "data.txt".
        output = path.substr(0, path.size() - 4);
    }
    // The workers write a decompressed file without a ".bz2" its output path ends with.
    const std::string written = m_kind == kCompress ? output : TrimSuffix(output, ".bz2", 1);
    if (platform::PathExists(written)) {
        LOG_MAIN(3, "文件[%s]已经存在,不能覆盖", written.c_str());
        ui::MessageBox(this, QStringLiteral("文件[%1]已经存在,不能覆盖,请先移走该文件").arg(FromUtf8(written)),
                       QStringLiteral("错误"), ui::BoxIcon::Error);
        return std::string();
    }
    return output;
}

void ManualCompress::QueueJob(const std::string& path, const std::string& output, time_t fileTime) {
    CCompressElmt job;
    job.m_origin = CompressOriginManual;
    job.m_kind = m_kind == kCompress ? CompressKindCompress : CompressKindDecompress;
    job.m_sInputPath = path;
    job.m_sOutputPath = output;
    job.m_fileTime = static_cast<int32_t>(fileTime);
    job.m_status = CompressJobWaiting;
    job.m_workerSlot = -1;
    job.m_pOwner = &g_context;
    job.m_runFlag = 1;
    g_compressQueue.AddCompressTask(job);
    // The start event, when it exists, is set only after the job is in the queue.
    if (g_context.m_hCompressStartEvent) g_context.m_hCompressStartEvent->Set();
}

void ManualCompress::OnTimer() {
    // Nothing is read from the queue before the first start that queued a job. After that, ticks
    // run on even when a later start queued nothing, and then the loop below is empty.
    if (!m_jobsQueued) return;
    const char* const* names = m_kind == kCompress ? g_compressStateNames : g_decompressStateNames;
    const QString type = m_kind == kCompress ? QStringLiteral("压缩") : QStringLiteral("解压");
    for (int i = 0; i < m_queued; ++i) {
        CCompressElmt job;
        // Each index below m_queued is looked up among the queue's manual jobs. A nonzero result
        // skips that index and leaves its row as it was.
        if (g_compressQueue.GetManualElmt(i, job) != 0) continue;
        while (m_jobs->rowCount() < i) m_jobs->insertRow(m_jobs->rowCount());
        if (i < m_jobs->rowCount()) m_jobs->removeRow(i);
        // Status values of six or more show an empty status cell. Smaller values index the
        // compress or decompress state-name table.
        const QString status = job.m_status < 6 ? QString::fromUtf8(names[job.m_status]) : QString();
        InsertReportRow(m_jobs, i,
                        {FromUtf8(ExtractFileName(job.m_sInputPath)), status, type, FromUtf8(job.m_sInputPath)});
    }
}

void ManualCompress::OnPause() {
    // Pause disables itself, drops and stops the manual jobs, then enables start so the list can
    // be run again.
    m_pause->setEnabled(false);
    StopManualJobs();
    m_start->setEnabled(true);
}

void ManualCompress::done(int result) {
    // The timer stops before the jobs are removed, so no later tick reads the queue for this
    // dialog.
    m_timer.stop();
    StopManualJobs();
    QDialog::done(result);
}

void ManualCompress::StopManualJobs() {
    g_compressQueue.RemoveManualElmts();
    g_context.StopManualCompressWorkers();
}
