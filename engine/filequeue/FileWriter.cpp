#include "engine/filequeue/FileWriter.h"

#include <sys/types.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "engine/Logger.h"
#include "platform/FileSystem.h"
#include "platform/OpenFileName.h"

platform::TestSeam<const FilePiece&> g_pieceWrittenSeam;

int WriteFilePiece(const FilePiece& p, int* sysError) {
    int ignored = 0;
    int& error = sysError ? *sysError : ignored;
    error = 0;
    if (fseeko(p.file, static_cast<off_t>(p.offset), SEEK_SET) != 0) {
        error = errno;
        LOG_MAIN(1, "lseek file %s failed", p.logName.c_str());
        return -1;
    }
    const size_t written = p.length ? platform::WriteInParts(p.file, p.data, p.length) : 0;
    // The bytes must have left the stdio buffer before the file's time is set: a
    // later write would give the partial file a new time and lose its resume.
    if (written != p.length || std::fflush(p.file) != 0) {
        error = platform::FailedCallError();
        LOG_MAIN(1, "write file %s error(len1=%d,len=%d)", p.logName.c_str(), static_cast<int>(p.length),
                 static_cast<int>(written));
        return -1;
    }
    g_pieceWrittenSeam.Call(p);
    // The time goes to the file written, through its descriptor: the folder may
    // be shared, and its name may lead to another's file by now. A file whose
    // time cannot be set, or that has lost its name (mostly removed with its
    // folder, which the writes go on into unseen), fails like a write: its
    // transfer ends, with its one level-3 line said by the caller.
    if (!platform::SetOpenFileTimes(p.file, p.time, p.time) || !platform::OpenFileHasName(p.file)) {
        error = platform::FailedCallError();
        LOG_MAIN(1, "更新文件[%s]时间有误!", p.localPath.c_str());
        return -2;
    }
    return 0;
}

FileWriter::FileWriter() : m_thread(&FileWriter::Run, this) {}

FileWriter::~FileWriter() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_queued.notify_all();
    m_thread.join();
}

void FileWriter::Start(int slot, FilePiece piece) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pieces.emplace_back(slot, std::move(piece));
    }
    m_queued.notify_one();
}

bool FileWriter::Pending(int slot) const {
    return m_writing == slot ||
           std::any_of(m_pieces.begin(), m_pieces.end(), [&](const auto& p) { return p.first == slot; });
}

int FileWriter::Collect(int slot, uint32_t& length, uint32_t& crc, int& sysError) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_written.wait(lock, [&] { return !m_done[slot].empty() || !Pending(slot); });
    std::deque<Done>& done = m_done[slot];
    length = crc = 0;
    sysError = 0;
    if (done.empty()) return 0;
    const Done oldest = done.front();
    done.pop_front();
    if (done.empty() && !Pending(slot)) m_failed.erase(slot);   // all collected: the slot starts afresh
    length = oldest.length;
    crc = oldest.crc;
    sysError = oldest.sysError;
    return oldest.result;
}

void FileWriter::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_queued.wait(lock, [&] { return m_stop || !m_pieces.empty(); });
        if (m_pieces.empty()) return;   // stopping with nothing left
        auto [slot, piece] = std::move(m_pieces.front());
        m_pieces.pop_front();
        int result = -1;
        uint32_t crc = 0;
        int sysError = 0;
        if (!m_failed.count(slot)) {
            m_writing = slot;
            lock.unlock();
            if (piece.takeCrc) crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(piece.data), piece.length));
            result = WriteFilePiece(piece, &sysError);
            lock.lock();
            m_writing = -1;
            if (result != 0) m_failed.insert(slot);
        }
        m_done[slot].push_back({result, piece.length, crc, sysError});
        m_written.notify_all();
    }
}
