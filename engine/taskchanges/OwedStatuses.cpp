/*
 * Keeps the statuses owed to the hub in a vector under one mutex and mirrors it to a file made of
 * a header followed by fixed-size packed records. Owe appends an entry, persists the list, and
 * puts whatever waits while the station is registered. Owe and Settle both collect entries whose
 * link ticket reports Written, drop them from the list and the file, and mark Lost ones to wait
 * again. Finish then runs without the lock, deleting a received file only while its stat identity
 * still matches the one taken at the command. m_count follows the vector's size so that Settle and
 * OwedCode can skip the lock when nothing is owed.
 */
#include "engine/taskchanges/OwedStatuses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/wire/FileTaskPackets.h"
#include "engine/wire/PacketLayer.h"
#include "platform/RegularFile.h"
#include "platform/StagedFile.h"
#include "platform/WindowMessage.h"

namespace {

// Load rejects a file whose first bytes differ from these, and Persist writes them ahead of the
// records.
constexpr char kMagic[8] = {'O', 'W', 'E', 'D', 'S', 'T', '0', '1'};
// More than any station owes between two log-ons; a larger file is no file of ours.
constexpr size_t kMaxEntries = 8192;

#pragma pack(push, 1)
// Packed with no padding, so each record is exactly the size the static_assert checks: 4 + 4*8 +
// kFileTaskRecordSize bytes. Load's check that the body divides evenly depends on this.
struct OwedRecord {
    int32_t code;
    uint64_t dev;
    uint64_t ino;
    int64_t size;
    int64_t mtimeNs;
    FileTaskRecord task;
};
#pragma pack(pop)
static_assert(sizeof(OwedRecord) == 4 + 8 * 4 + kFileTaskRecordSize);

// Only these two codes are accepted back from the file; any other code makes Load drop the record.
bool KnownCode(int code) { return code == StatusAtHub || code == StatusTerminated; }

}  // namespace

OwedStatuses::OwedStatuses(FolderSource folder) : m_folder(folder) {}

std::string OwedStatuses::FileName() const {
    // An unset source or an empty folder gives an empty name, so Load reads nothing and Persist
    // writes nothing.
    const std::string folder = m_folder ? m_folder() : std::string();
    return folder.empty() ? std::string() : folder + "/owedstatus";
}

void OwedStatuses::Load() {
    std::vector<Entry> loaded;
    const std::string name = FileName();
    std::string bytes;
    // The read is capped at the header plus kMaxEntries records.
    const platform::FileRead read =
        name.empty() ? platform::FileRead::kNone
                     : platform::ReadRegularFile(name, sizeof kMagic + kMaxEntries * sizeof(OwedRecord), bytes);
    if (read == platform::FileRead::kRead) {
        // With records of R bytes, a file of 8 + 2R bytes has a body of 2R and holds two records.
        // A file of 8 + 2R + 3 bytes fails the remainder check and is rejected whole.
        const size_t body = bytes.size() >= sizeof kMagic ? bytes.size() - sizeof kMagic : 0;
        if (bytes.size() < sizeof kMagic || memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
            body % sizeof(OwedRecord) != 0) {
            LOG_MAIN(3, "待发送的文件任务状态文件[%s]格式不对,已忽略", name.c_str());
        } else {
            for (size_t at = sizeof kMagic; at < bytes.size(); at += sizeof(OwedRecord)) {
                OwedRecord r;
                // Each record is copied out with memcpy, because the string's bytes carry no
                // alignment for the struct.
                memcpy(&r, bytes.data() + at, sizeof r);
                if (!KnownCode(r.code) || (r.task.Direction != TaskDirSend && r.task.Direction != TaskDirRecv)) {
                    LOG_MAIN(3, "待发送的文件任务状态文件[%s]中有无效记录,已忽略", name.c_str());
                    continue;
                }
                Entry e;
                // Marked waited so that Put logs its late going out.
                e.waited = true;
                e.task = r.task;
                e.code = r.code;
                // A stored size of -1 stays -1, so Finish deletes nothing for this entry.
                e.file = FileIdentity{r.dev, r.ino, r.size, r.mtimeNs};
                loaded.push_back(e);
            }
        }
    } else if (read != platform::FileRead::kNone) {
        LOG_MAIN(3, "待发送的文件任务状态文件[%s]无法读取,已忽略", name.c_str());
    }
    // The file is read before the lock is taken. The whole in-memory list is then replaced, not
    // merged.
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries = std::move(loaded);
    m_count = static_cast<int>(m_entries.size());
    for (const Entry& e : m_entries)
        LOG_MAIN(1, "文件任务[%s]的状态[%d]尚未发给主站,将在登录后发送", e.task.GetShownPath().c_str(), e.code);
}

void OwedStatuses::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.clear();
    m_count = 0;
    // With the list empty, Persist unlinks the file; a file that is already missing counts as
    // done.
    Persist();
}

void OwedStatuses::Owe(const FileTaskRecord& task, int code, bool removeFile) {
    Entry e;
    e.task = task;
    e.code = code;
    // The identity is taken now, at the command, so that RemoveIfSame can later tell this file
    // from one received again.
    if (removeFile) e.file = IdentityOf(task.GetLocalPath());
    std::vector<Entry> written;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!g_context.m_registered) {
            e.waited = true;
            LOG_MAIN(1, "未登录主站,文件任务[%s]的状态[%d]将在登录后发送", task.GetShownPath().c_str(), code);
        }
        m_entries.push_back(e);
        m_count = static_cast<int>(m_entries.size());
        // Persisted before the put, so the entry is already in the file whatever the put does.
        Persist();
        PutWaiting();
        // A link that writes what it takes at once has written it already: the
        // command finishes it, not the next round.
        written = TakeWritten();
    }
    Finish(written);
}

void OwedStatuses::Settle() {
    // m_count is only written under m_lock; this read without the lock serves only to skip a round
    // when nothing is owed.
    if (m_count.load(std::memory_order_relaxed) == 0) return;
    std::vector<Entry> written;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // TakeWritten runs first so that entries it marks Lost are unput again and go out in this
        // same round, in their places.
        written = TakeWritten();
        PutWaiting();
    }
    Finish(written);
}

std::vector<OwedStatuses::Entry> OwedStatuses::TakeWritten() {
    std::vector<Entry> written;
    std::vector<Entry> left;
    // Entries that stay keep their relative order, so the order given survives into `left`.
    for (Entry& e : m_entries) {
        if (e.put) {
            const LinkTicketState state = g_context.TicketState(e.ticket);
            if (state == LinkTicketState::Written) {
                written.push_back(e);
                continue;
            }
            if (state == LinkTicketState::Lost) {
                e.put = false;
                e.waited = true;
                LOG_MAIN(1, "连接已断开,文件任务[%s]的状态[%d]未发出,将在重新登录后发送", e.task.GetShownPath().c_str(),
                         e.code);
            }
        }
        left.push_back(e);
    }
    // The file is rewritten only when something leaves the list. A Lost entry changes only put and
    // waited, and the file holds neither.
    if (!written.empty()) {
        m_entries.swap(left);
        m_count = static_cast<int>(m_entries.size());
        Persist();
    }
    return written;
}

void OwedStatuses::Finish(const std::vector<Entry>& written) {
    bool restarted = false;   // a row that showed its restart waiting
    for (const Entry& e : written) {
        // Only a receive's StatusAtHub asks for a refresh, since OwedCode had shown that row as
        // waiting.
        if (e.task.Direction == TaskDirRecv && e.code == StatusAtHub) restarted = true;
        // size is 0 or more only when Owe found a regular file to remove.
        if (e.file.size >= 0) RemoveIfSame(e.task.GetLocalPath(), e.file);
    }
    if (restarted) platform::PostMessageTo(nullptr, UM_REFRESH_LIST);
}

int OwedStatuses::OwedCode(int direction, int fileIndex) {
    if (m_count.load(std::memory_order_relaxed) == 0) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    // The last word owed is what the task waits for.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->task.Direction == direction && it->task.FileIndex == fileIndex) return it->code;
    return 0;
}

int OwedStatuses::Count() { return m_count.load(); }

void OwedStatuses::PutWaiting() {
    // While unregistered, nothing goes out and entries keep put false.
    if (!g_context.m_registered) return;
    for (Entry& e : m_entries) {
        if (e.put) continue;
        if (!Put(e)) return;   // the rest wait behind it, in order
    }
}

bool OwedStatuses::Put(Entry& e) {
    TaskStatusPacket packet = MakeFileTaskPacket<TaskStatusPacket>(PKT_TASK_STATUS, kFileTaskFlags, e.task.FileTask);
    packet.status = static_cast<uint8_t>(e.code);
    // Counted in the upload pacing but not waited for: the next paced sender waits
    // for it, and no thread waits here with the owed statuses' lock held.
    NoPacingWait unpaced;
    // A failed send leaves put false; PutWaiting then stops, so no later entry overtakes this one.
    if (!g_context.SendPacket(&packet, sizeof packet, &e.ticket)) return false;
    e.put = true;
    if (e.waited) LOG_MAIN(1, "向主站补发文件任务[%s]的状态[%d]", e.task.GetShownPath().c_str(), e.code);
    e.waited = false;
    return true;
}

void OwedStatuses::Persist() {
    const std::string name = FileName();
    if (name.empty()) return;
    if (m_entries.empty()) {
        if (::unlink(name.c_str()) != 0 && errno != ENOENT)
            LOG_MAIN(3, "删除待发送的文件任务状态文件[%s]失败", name.c_str());
        return;
    }
    platform::StagedFile file;
    // If the open or any write fails, the loop stops and Commit is never called.
    bool ok = file.Open(name) && fwrite(kMagic, sizeof kMagic, 1, file.Stream()) == 1;
    for (const Entry& e : m_entries) {
        if (!ok) break;
        OwedRecord r{e.code, e.file.dev, e.file.ino, e.file.size, e.file.mtimeNs, e.task};
        ok = fwrite(&r, sizeof r, 1, file.Stream()) == 1;
    }
    if (!ok || !file.Commit()) LOG_MAIN(3, "保存待发送的文件任务状态到[%s]失败", name.c_str());
}

OwedStatuses::FileIdentity OwedStatuses::IdentityOf(const std::string& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at the path is not a regular file and
    // yields the empty identity with size -1.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FileIdentity{};
    // The modification time is in nanoseconds: 10 s and 5 ns give 10000000005.
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<int64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void OwedStatuses::RemoveIfSame(const std::string& path, const FileIdentity& identity) {
    const FileIdentity now = IdentityOf(path);
    if (now.size < 0) return;   // gone already, or no regular file of ours
    // A difference in any of device, inode, size or modification time keeps the file.
    if (now.dev != identity.dev || now.ino != identity.ino || now.size != identity.size ||
        now.mtimeNs != identity.mtimeNs) {
        LOG_MAIN(1, "文件[%s]已是重新接收的文件,不再删除", path.c_str());
        return;
    }
    if (::unlink(path.c_str()) != 0) LOG_MAIN(3, "删除旧文件[%s]失败，请手工删除", path.c_str());
}
