#include "dialogs/ManualSendChecksums.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Short files end before the progress would show: it shows only when the reads
// last longer than this.
constexpr int kShowAfterMs = 400;
constexpr int kPollMs = 50;
constexpr int kScale = 1000;

// What the worker and the window share. The worker owns sums until it sets done;
// the window reads them only after it sees done.
struct ChecksumJob {
    std::vector<FileToRead> files;
    std::shared_ptr<CountingCrc32> reader;
    FileChecksums sums;
    std::atomic<size_t> current{0};   // the file being read
    std::atomic<bool> done{false};
};

// A writer still at work leaves the size or the time moved once the read is
// through; the checksum then describes no state the file was ever in whole.
FileChecksum ReadOne(CountingCrc32& reader, const std::string& path) {
    FileChecksum sum;
    sum.stamp = platform::GetFileStamp(path);
    const std::optional<uint32_t> crc = WholeFileCrc(path, &reader);
    if (!crc) return sum;
    if (platform::GetFileStamp(path) != sum.stamp) {
        sum.outcome = FileChecksum::Outcome::kChanged;
        return sum;
    }
    sum.outcome = FileChecksum::Outcome::kRead;
    sum.crc = *crc;
    return sum;
}

void ReadAll(ChecksumJob& job) {
    for (size_t i = 0; i < job.files.size(); ++i) {
        job.current = i;
        const std::string& path = job.files[i].path;
        job.sums[path] = ReadOne(*job.reader, path);
    }
    job.done.store(true, std::memory_order_release);
}

// The job runs on a thread nobody joins: once the window stops waiting for it
// (a cancel), a read stuck on a slow disk must not hold the window when it goes.
// The job lives as long as either side holds it.
bool StartWorker(const std::shared_ptr<ChecksumJob>& job) {
    try {
        std::thread([job] { ReadAll(*job); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

QString LabelFor(const std::string& path) {
    return QStringLiteral("正在计算文件[%1]的CRC32校验值...").arg(QString::fromStdString(path));
}

}  // namespace

long CountingCrc32::ReadChunk(int fd, unsigned char* buffer, size_t size) {
    if (m_stopped) {
        errno = ECANCELED;
        return -1;
    }
    const long n = FileCrc32::ReadChunk(fd, buffer, size);
    if (n > 0) m_bytes += static_cast<uint64_t>(n);
    return n;
}

std::optional<FileChecksums> ReadChecksums(QWidget* parent, const std::vector<FileToRead>& files,
                                           std::shared_ptr<CountingCrc32> reader) {
    auto job = std::make_shared<ChecksumJob>();
    job->files = files;
    job->reader = std::move(reader);
    uint64_t total = 0;
    for (const FileToRead& file : files) total += file.size;
    if (files.empty()) return FileChecksums{};
    if (!StartWorker(job)) {
        // No thread to read on: every file reads as one that could not be read.
        FileChecksums none;
        for (const FileToRead& file : files) none[file.path] = FileChecksum{};
        return none;
    }

    QProgressDialog progress(LabelFor(files.front().path), QStringLiteral("取消"), 0, kScale, parent);
    progress.setObjectName(QStringLiteral("ChecksumProgress"));
    progress.setWindowTitle(QStringLiteral("手工发送文件"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumWidth(560);   // the file's path is read whole, not cut short
    progress.setMinimumDuration(kShowAfterMs);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollMs);
    size_t shown = 0;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (job->done.load(std::memory_order_acquire)) {
            loop.quit();
            return;
        }
        if (const size_t now = job->current.load(); now != shown && now < files.size()) {
            shown = now;
            progress.setLabelText(LabelFor(files[now].path));
        }
        const uint64_t read = job->reader->BytesRead();
        if (total > 0) progress.setValue(static_cast<int>(std::min<uint64_t>(read, total) * kScale / total));
    });
    // A cancel stops the reads at once, even when they have just ended: what the
    // user was shown last is that they were under way.
    bool cancelled = false;
    const QMetaObject::Connection cancel = QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] {
        cancelled = true;
        job->reader->Stop();
        loop.quit();
    });
    poll.start();
    if (!job->done.load(std::memory_order_acquire)) loop.exec();
    poll.stop();
    QObject::disconnect(cancel);   // closing the dialog reports a cancel too
    progress.close();
    if (cancelled || !job->done.load(std::memory_order_acquire)) {
        job->reader->Stop();
        return std::nullopt;
    }
    return std::move(job->sums);
}
