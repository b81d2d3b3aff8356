#include "engine/filequeue/FileQueue.h"

#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/filequeue/PartialFile.h"
#include "engine/wire/FileTaskPackets.h"
#include "platform/FileSystem.h"
#include "platform/TickCount.h"

int TransferPercent(uint64_t done, uint32_t length) {
    if (length == 0) return 100;
    return static_cast<int>(std::min<uint64_t>(done * 100 / length, 100));
}

int SampleSpeed(FileQueueEntry& entry, uint32_t now) {
    const uint32_t elapsed = TickDiff(now, entry.sampleTick);
    if (elapsed <= 500) return -1;
    const int64_t speed = static_cast<int64_t>(entry.sampleBytes) / elapsed * 1000;
    entry.sampleTick = now;
    if (speed < 100) return -1;   // the bytes keep counting into the next sample
    entry.sampleBytes = 0;
    return speed > INT32_MAX ? INT32_MAX : static_cast<int>(speed);
}

CFileQueue::~CFileQueue() { ClearAll(); }

int CFileQueue::Init(int type, CTransferContext* owner, int capacity, uint32_t bufferSize) {
    CAutoLock lock(m_lock);
    m_type = static_cast<uint8_t>(type);
    m_owner = owner;
    m_capacity = capacity;
    while (static_cast<int>(m_buffers.size()) < capacity) {
        BufferSlot slot;
        slot.size = bufferSize;
        // Default-initialised: the pages are not touched until data arrive, so ten
        // idle slots of 80 MiB cost address space, not memory.
        slot.data.reset(new (std::nothrow) char[bufferSize]);
        if (!slot.data) {
            LOG_MAIN(4, "Allocate memory for user data buffer error!");
            return -1;
        }
        m_buffers.push_back(std::move(slot));
    }
    return 0;
}

void CFileQueue::WriteBehind(uint32_t piece) {
    CAutoLock lock(m_lock);
    if (!IsRecv("write") || m_writer || m_buffers.empty()) return;
    // A piece holds a few blocks past the flush margin, or the slot stays whole.
    const uint32_t size = std::min(m_buffers.front().size / kPiecesPerSlot, piece);
    if (size < 2 * (kFlushMargin + kMaxBlockPayload)) return;
    m_writer = std::make_unique<FileWriter>();
    m_writePiece = size;
}

uint32_t CFileQueue::PieceSize(const FileQueueEntry& e) const {
    return m_writer ? m_writePiece : m_buffers[static_cast<size_t>(e.slot)].size;
}

char* CFileQueue::Gathering(const FileQueueEntry& e) const {
    return e.buffer + static_cast<size_t>(e.fillPiece) * PieceSize(e);
}

FilePiece CFileQueue::PieceOf(const FileQueueEntry& e) const {
    FilePiece p;
    p.file = e.file;
    p.offset = e.doneOffset + static_cast<uint64_t>(e.writing);
    p.data = Gathering(e);
    p.length = e.buffered;
    p.localPath = e.localPath;
    p.logName = e.record.FileTask.GetSrcFilePath();
    p.time = e.record.FileTask.time;
    p.takeCrc = e.crcWhole != 0;
    return p;
}

void CFileQueue::TakeCrc(FileQueueEntry& e, const char* data, uint32_t length) {
    if (e.crcWhole) e.crc = static_cast<uint32_t>(crc32(e.crc, reinterpret_cast<const Bytef*>(data), length));
}

int CFileQueue::CollectOldest(FileQueueEntry& e) {
    if (!e.piecesOut) return 0;
    uint32_t length = 0, crc = 0;
    int sysError = 0;
    const int result = m_writer->Collect(e.slot, length, crc, sysError);
    --e.piecesOut;
    e.writing -= length;
    if (result != 0 && !e.writeError) e.writeError = sysError;
    if (result == -1) {
        e.buffered = 0;
        e.crcWhole = 0;   // the file no longer holds every byte taken
    } else {
        e.doneOffset += length;
        if (e.crcWhole) e.crc = static_cast<uint32_t>(crc32_combine(e.crc, crc, static_cast<z_off_t>(length)));
    }
    return result == 0 ? 0 : -1;
}

int CFileQueue::CollectAll(FileQueueEntry& e) {
    int result = 0;
    while (e.piecesOut)
        if (CollectOldest(e) != 0) result = -1;
    return result;
}

void CFileQueue::Touch(FileQueueEntry& e) const {
    e.record.StateTime = Now();
    e.activityTick = platform::GetTickCount();
}

int32_t CFileQueue::Now() const {
    return static_cast<int32_t>(m_owner ? m_owner->Now() : time(nullptr));
}

FileQueueEntry CFileQueue::Snapshot(const FileQueueEntry& entry) {
    FileQueueEntry copy = entry;
    copy.file = nullptr;
    copy.buffer = nullptr;
    return copy;
}

FileQueueEntry* CFileQueue::Find(const FileTask& task) {
    int i = IndexOf(task);
    return i < 0 ? nullptr : &m_entries[static_cast<size_t>(i)];
}

int CFileQueue::IndexOf(const FileTask& task) {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (SameFileTask(&m_entries[i].record.FileTask, &task)) return static_cast<int>(i);
    return -1;
}

bool CFileQueue::Locate(const FileTask& task, Entries*& list, size_t& index) {
    for (Entries* l : {&m_entries, &m_pending}) {
        for (size_t i = 0; i < l->size(); ++i) {
            if (!SameFileTask(&(*l)[i].record.FileTask, &task)) continue;
            list = l;
            index = i;
            return true;
        }
    }
    return false;
}

bool CFileQueue::IsRecv(const char* function) {
    if (m_type == FileQueueRecv) return true;
    LOG_MAIN(0, "Is not recv type queue,can't call %s function!", function);
    return false;
}

// --- adding ---------------------------------------------------------------------

int CFileQueue::AddTask(FileQueueEntry& entry) {
    CAutoLock lock(m_lock);
    if (static_cast<int>(m_entries.size() + m_pending.size()) >= m_capacity) {
        LOG_MAIN(0, "当前队列已满，无法加入队列中!");
        return -1;
    }
    Entries* list = nullptr;
    size_t at = 0;
    if (Locate(entry.record.FileTask, list, at)) {
        LOG_MAIN(0, "任务已经在队列中，无法加入队列中!");
        return -1;
    }
    FileQueueEntry e = Snapshot(entry);
    e.readPos = e.buffered = 0;
    e.lastPacket = 0;
    if ((m_type == FileQueueSend ? OpenSendFile(e) : OpenRecvFile(e)) != 0) return -1;
    // A receive that starts the file takes every byte of it: the CRC32 of the
    // file is theirs, kept as they come, and the file need not be read for it.
    e.crc = 0;
    e.crcWhole = m_type == FileQueueRecv && e.doneOffset == 0;
    if (BindSlot(e) != 0) {
        std::fclose(e.file);
        LOG_MAIN(3, "Not free memory buffer index for using!");
        return -1;
    }
    Touch(e);
    // A ".bz2" file is bzip2's output: the gate tries all its blocks.
    if (m_type == FileQueueSend)
        e.sendState = std::make_shared<SendTransferState>((e.record.FileTask.Options & kOptionCompressed) != 0);
    m_pending.push_back(e);
    entry = Snapshot(e);
    return 0;
}

int CFileQueue::Activate(const FileTask& task, const TaskStamp& claim) {
    CAutoLock lock(m_lock);
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (!SameFileTask(&m_pending[i].record.FileTask, &task)) continue;
        FileQueueEntry& e = m_pending[i];
        e.claim = claim;
        if (e.sendState) e.sendState->claim = claim;
        m_entries.push_back(std::move(e));
        m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
        return 0;
    }
    return -1;
}

int CFileQueue::OpenSendFile(FileQueueEntry& e) {
    const std::string path = e.record.FileTask.GetSrcFilePath();
    e.file = std::fopen(path.c_str(), "rb");
    if (!e.file) {
        LOG_MAIN(3, "无法打开发送文件[%s],请检查文件是否存在!", path.c_str());
        return -1;
    }
    return 0;
}

// The temporary file is the partial file's to open: what is found under its name
// is used only when it is this task's regular file. A failure's one level-3 line
// names the file and gives the system's reason.
int CFileQueue::OpenRecvFile(FileQueueEntry& e) {
    e.file = OpenPartialFile(e.localPath, e.record.FileTask, e.doneOffset);
    return e.file ? 0 : -1;
}

int CFileQueue::BindSlot(FileQueueEntry& e) {
    for (size_t i = 0; i < m_buffers.size(); ++i) {
        if (m_buffers[i].used) continue;
        m_buffers[i].used = 1;
        e.slot = static_cast<int32_t>(i);
        e.buffer = m_buffers[i].data.get();
        return 0;
    }
    return -1;
}

// --- sending --------------------------------------------------------------------

int CFileQueue::ReadData(int index, uint8_t* packet, int& packetLength, FileTaskRecord& record, int& last,
                         int& percent, int& speed, std::shared_ptr<SendTransferState>* state) {
    CAutoLock lock(m_lock);
    last = 0;
    percent = speed = -1;
    if (m_type != FileQueueSend) {
        LOG_MAIN(0, "Is not send type queue,can't call read function!");
        return -1;
    }
    if (index < 0 || index >= static_cast<int>(m_entries.size())) return -1;
    FileQueueEntry& e = m_entries[static_cast<size_t>(index)];
    const uint32_t length = e.record.FileTask.Length;
    const uint32_t len = e.doneOffset < length ? std::min<uint32_t>(length - e.doneOffset, kMaxBlockPayload) : 0;
    if (len > e.buffered - e.readPos && Refill(e, len) != 0) {
        Drop(static_cast<size_t>(index));
        return -1;
    }
    BuildPacket(e, len, packet);
    e.readPos += len;
    e.doneOffset += len;
    percent = TransferPercent(e.doneOffset, length);
    e.sampleBytes += static_cast<int32_t>(len);
    speed = SampleSpeed(e, platform::GetTickCount());
    uint8_t flags = kDataBlockFlags;
    if (e.doneOffset >= length) {
        percent = 100;
        flags = kLastDataBlockFlags;
        last = 1;
    }
    packet[offsetof(PacketHeader, flags)] = flags;
    record = e.record;
    if (state) *state = e.sendState;
    packetLength = kDataPacketHeadSize + static_cast<int>(len);
    if (last) {
        m_leaving.push_back(Leaving{e.record.FileTask, e.sendState});
        Release(m_entries, static_cast<size_t>(index), false, true);
    } else {
        Touch(e);
    }
    return 0;
}

// Moves the waiting bytes to the buffer's start and reads on from the file until
// the buffer is full or the task's bytes are all in. The entry must be dropped
// when this fails.
int CFileQueue::Refill(FileQueueEntry& e, uint32_t len) {
    const bool hidden = e.record.Hidden != 0;
    const std::string path = e.record.FileTask.GetSrcFilePath();
    const uint32_t waiting = e.buffered - e.readPos;
    std::memmove(e.buffer, e.buffer + e.readPos, waiting);
    e.buffered = waiting;
    e.readPos = 0;

    const platform::FileInfo info = platform::GetFileInfo(path);
    const int64_t size = info.exists ? info.size : 0;
    if (e.doneOffset > size) {
        if (hidden)
            LOG_MAIN(1, "task startpos > file length,startpos=%d", static_cast<int>(e.doneOffset));
        else
            LOG_MAIN(1, "task startpos > file length,file=%s,startpos=%d", path.c_str(),
                     static_cast<int>(e.doneOffset));
        return -1;
    }
    if (info.mtime != e.record.FileTask.time) {
        if (hidden)
            LOG_MAIN(1, " when i send a file ,the file was renewed,so i stop sendding it");
        else
            LOG_MAIN(1, " when i send a file ,the file was renewed,so i stop sendding it ,file=%s", path.c_str());
        return -1;
    }
    // Only the task's bytes are read: a file that grew in place does not fill the
    // buffer with bytes that will never be sent.
    const uint64_t fileEnd = e.doneOffset + static_cast<uint64_t>(e.buffered);
    const uint64_t available = std::min<uint64_t>(static_cast<uint64_t>(size), e.record.FileTask.Length);
    const uint64_t room = std::min(m_buffers[static_cast<size_t>(e.slot)].size, kRefillPiece) - e.buffered;
    const uint64_t toRead = available > fileEnd ? std::min(room, available - fileEnd) : 0;
    if (fseeko(e.file, static_cast<off_t>(fileEnd), SEEK_SET) != 0) {
        if (hidden)
            LOG_MAIN(1, "fseek error,lseekpos = %ld!", static_cast<long>(e.doneOffset));
        else
            LOG_MAIN(1, "fseek error, filename %s, lseekpos = %ld!", path.c_str(), static_cast<long>(e.doneOffset));
    }
    const size_t got = toRead ? std::fread(e.buffer + e.buffered, 1, toRead, e.file) : 0;
    if (got != toRead) {
        if (hidden)
            LOG_MAIN(1, "read file failed,need=%d,read=%d", static_cast<int>(toRead), static_cast<int>(got));
        else
            LOG_MAIN(1, "read file %s failed,need=%d,read=%d", path.c_str(), static_cast<int>(toRead),
                     static_cast<int>(got));
        return -1;
    }
    e.buffered += static_cast<uint32_t>(got);
    // A file now shorter than the task (cut in place, its time put back) cannot fill
    // the block: a block is never padded with bytes that were not read.
    if (e.buffered < len) {
        if (hidden)
            LOG_MAIN(1, "read file failed,need=%d,read=%d", static_cast<int>(len), static_cast<int>(e.buffered));
        else
            LOG_MAIN(1, "read file %s failed,need=%d,read=%d", path.c_str(), static_cast<int>(len),
                     static_cast<int>(e.buffered));
        return -1;
    }
    return 0;
}

void CFileQueue::BuildPacket(FileQueueEntry& e, uint32_t len, uint8_t* packet) {
    FileDataHead head = MakeFileTaskPacket<FileDataHead>(PKT_FILE_DATA, kDataBlockFlags, e.record.FileTask);
    head.header.sentLength = static_cast<uint16_t>(kDataPacketHeadSize - kPacketHeaderSize + len);
    head.offset = e.doneOffset;
    std::memcpy(packet, &head, sizeof head);
    if (len) std::memcpy(packet + sizeof head, e.buffer + e.readPos, len);
}

// --- receiving ------------------------------------------------------------------

namespace {

// A data block as its packet carries it.
struct ReceivedBlock {
    uint32_t offset = 0;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    bool last = false;
};

// Where the entry's file stands: the bytes written, those with the writer and
// those gathering.
uint64_t BytesTaken(const FileQueueEntry& e) { return e.doneOffset + static_cast<uint64_t>(e.writing) + e.buffered; }

int Refuse(BlockRefusal& why, BlockRefusal::Kind kind, std::string reason = std::string()) {
    why.kind = kind;
    why.reason = std::move(reason);
    return -1;
}

// The payload length comes from the header: one that claims less than the task
// and offset, or more bytes than the packet holds, is refused.
int ReadBlock(std::span<const uint8_t> packet, ReceivedBlock& block, BlockRefusal& why) {
    const PacketHeader header = ReadPacketHeader(packet.data());
    const size_t sent = header.sentLength;
    if (sent < kDataPacketHeadSize - kPacketHeaderSize || kPacketHeaderSize + sent > packet.size()) {
        LOG_MAIN(1, "Receive Data Pkt length is error,len=%d", static_cast<int>(sent));
        return Refuse(why, BlockRefusal::NeverFits, "数据报文长度字段有误(" + std::to_string(sent) + ")");
    }
    block.offset = PacketOffset(packet.data());
    block.payload = packet.data() + kDataPacketHeadSize;
    block.length = static_cast<uint32_t>(sent - (kDataPacketHeadSize - kPacketHeaderSize));
    block.last = (header.flags & PKT_FLAG_LAST) != 0;
    return 0;
}

// A block is taken only where the file stands, within the task's length and
// within the room the gathering piece has left.
int PlaceBlock(const FileQueueEntry& e, const ReceivedBlock& block, uint32_t pieceSize, BlockRefusal& why) {
    const uint64_t expected = BytesTaken(e);
    if (block.offset != expected) {
        LOG_MAIN(1, "Receive Data Pkt offset is error,need %d but recv %d", static_cast<int>(expected),
                 static_cast<int>(block.offset));
        return Refuse(why, BlockRefusal::OutOfPlace);
    }
    const uint32_t length = e.record.FileTask.Length;
    const uint64_t end = expected + block.length;
    // Data past the file's end, or a last block that leaves the file short, would
    // make a file other than the one announced; the hub's copy is not the task's.
    if (end > length || (block.last && end != length)) {
        LOG_MAIN(1, "Receive Data Pkt beyond file length,offset=%u,len=%u,length=%u", block.offset, block.length,
                 length);
        char reason[160];
        std::snprintf(reason, sizeof reason, "%s(位置%u,长度%u,文件长度%u)",
                      end > length ? "数据块超出文件长度" : "最后一个数据块未到文件长度", block.offset, block.length,
                      length);
        return Refuse(why, BlockRefusal::NeverFits, reason);
    }
    if (e.buffered + static_cast<uint64_t>(block.length) > pieceSize) {
        LOG_MAIN(1, "Receive Data Pkt overflows the buffer,buffered=%u,len=%u", e.buffered, block.length);
        return Refuse(why, BlockRefusal::OutOfPlace);   // a fresh entry starts with room
    }
    return 0;
}

// The block joins the gathering piece at to; percent and speed as the transfer
// reports them.
void GatherBlock(FileQueueEntry& e, const ReceivedBlock& block, char* to, int& percent, int& speed) {
    if (block.length) std::memcpy(to, block.payload, block.length);
    e.buffered += block.length;
    percent = TransferPercent(BytesTaken(e), e.record.FileTask.Length);
    e.sampleBytes += static_cast<int32_t>(block.length);
    speed = SampleSpeed(e, platform::GetTickCount());
    e.started = 1;
    if (block.last) {
        e.lastPacket = 1;
        percent = 100;
    }
}

}  // namespace

int CFileQueue::WriteData(std::span<const uint8_t> packet, FileQueueEntry& entry, int& percent, int& speed,
                          BlockRefusal* refusal) {
    CAutoLock lock(m_lock);
    percent = speed = -1;
    BlockRefusal ignored;
    BlockRefusal& why = refusal ? *refusal : ignored;
    why = BlockRefusal{};
    if (!IsRecv("write")) return Refuse(why, BlockRefusal::NoEntry);
    if (packet.size() < static_cast<size_t>(kDataPacketHeadSize)) {
        LOG_MAIN(1, "Receive Data Pkt too short,len=%d", static_cast<int>(packet.size()));
        return Refuse(why, BlockRefusal::NeverFits, "数据报文过短");
    }
    // The entry first: whatever refuses the block, the caller learns the transfer
    // it came for, which a refusal ends.
    FileQueueEntry* e = Find(PacketTask(packet.data()));
    if (!e) return Refuse(why, BlockRefusal::NoEntry);
    entry = Snapshot(*e);
    ReceivedBlock block;
    if (ReadBlock(packet, block, why) != 0 || PlaceBlock(*e, block, PieceSize(*e), why) != 0) return -1;
    GatherBlock(*e, block, Gathering(*e) + e->buffered, percent, speed);
    Touch(*e);
    return 0;
}

int CFileQueue::WholeFileCrc(const FileTask& task, uint32_t& crc) {
    CAutoLock lock(m_lock);
    if (!IsRecv("crc")) return -1;
    FileQueueEntry* e = Find(task);
    if (!e) return -1;
    // Pieces are taken into the CRC as they are written; the ones in flight and
    // the bytes still gathering complete it.
    CollectAll(*e);
    crc = e->crc;
    if (e->crcWhole) crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(Gathering(*e)), e->buffered));
    return e->crcWhole;
}

int CFileQueue::NeedFlush(const FileTask& task) {
    CAutoLock lock(m_lock);
    if (!IsRecv("write")) return -1;
    FileQueueEntry* e = Find(task);
    if (!e) return -1;
    return e->buffered + static_cast<uint64_t>(kFlushMargin) >= PieceSize(*e) || e->lastPacket ? 1 : 0;
}

int CFileQueue::FlushData(const FileTask& task, int& last, int* sysError) {
    CAutoLock lock(m_lock);
    last = 0;
    if (!IsRecv("write")) return -1;
    FileQueueEntry* e = Find(task);
    if (!e) return -1;
    if (sysError) *sysError = 0;
    if (!e->file) {
        LOG_MAIN(1, "active file task handler is null, discard file data");
        return -1;
    }
    auto failed = [&] {
        if (sysError) *sysError = e->writeError;
        return -1;
    };
    if (m_writer && !e->lastPacket) {
        // Written behind; the next piece gathers in the next part of the slot,
        // once the piece that last used it has been written.
        while (e->piecesOut >= kPiecesPerSlot - 1)
            if (CollectOldest(*e) != 0) return failed();
        m_writer->Start(e->slot, PieceOf(*e));
        ++e->piecesOut;
        e->writing += e->buffered;
        e->buffered = 0;
        e->fillPiece = static_cast<uint8_t>((e->fillPiece + 1) % kPiecesPerSlot);
        return 0;
    }
    if (CollectAll(*e) != 0) return failed();
    int error = 0;
    const int result = WriteFilePiece(PieceOf(*e), &error);
    if (result != 0 && !e->writeError) e->writeError = error;
    if (result != -1) {
        TakeCrc(*e, Gathering(*e), e->buffered);
        e->doneOffset += e->buffered;
        e->buffered = 0;
    }
    if (result != 0) return failed();
    if (e->lastPacket) {
        LOG_MAIN(1, "文件[%s]收到最后一个包!", e->localPath.c_str());
        last = 1;
    }
    return 0;
}

int CFileQueue::RestartRecvFile(const FileTask& task) {
    CAutoLock lock(m_lock);
    if (!IsRecv("restart")) return -1;
    Entries* list = nullptr;
    size_t at = 0;
    if (!Locate(task, list, at)) return -1;   // pending, as its request prepares it, or active
    FileQueueEntry* e = &(*list)[at];
    if (!e->file) return -1;
    CollectAll(*e);   // whatever it wrote goes with the rest
    e->fillPiece = 0;
    if (std::fflush(e->file) != 0 || ftruncate(fileno(e->file), 0) != 0) {
        LOG_MAIN(3, "无法截断文件[%s]", e->localPath.c_str());
        return -1;
    }
    e->doneOffset = 0;
    e->buffered = 0;
    e->lastPacket = 0;
    e->crc = 0;
    e->crcWhole = 1;
    // An empty file with the task's time: a later attempt continues from 0. Set
    // on the file cut, as the cut was: its name may lead elsewhere by now.
    platform::SetOpenFileTimes(e->file, e->record.FileTask.time, e->record.FileTask.time);
    return 0;
}

// --- leaving ------------------------------------------------------------------------

// Writes what a receive entry still holds, closes the file, gives a receive file the
// task's time (after the close, so nothing written later changes it, and through a
// descriptor of the file's own, as its name may lead elsewhere by now), frees the
// slot and removes the entry. The temporary file keeps what it has: a write that
// failed part-way has left the first bytes of its piece, in file order right after
// the ones before, so a later request continues from the file's size all the same.
int CFileQueue::Release(Entries& list, size_t index, bool syncToDisk, bool completed, std::FILE** keep) {
    FileQueueEntry& e = list[index];
    if (e.sendState && !completed) LetGo(*e.sendState);
    int closeError = 0;
    if (e.file) {
        const bool recv = m_type == FileQueueRecv;
        if (recv) CollectAll(e);
        if (recv && e.buffered > 0 && !e.writeError && fseeko(e.file, static_cast<off_t>(e.doneOffset), SEEK_SET) == 0) {
            if (platform::WriteInParts(e.file, Gathering(e), e.buffered) == e.buffered) e.doneOffset += e.buffered;
            else closeError = platform::FailedCallError();
        }
        e.buffered = 0;
        if (syncToDisk && !closeError && (std::fflush(e.file) != 0 || fdatasync(fileno(e.file)) != 0))
            closeError = platform::FailedCallError();
        // A file handed over whole gets its time from its new holder. Any other
        // receive file gets the task's time whatever reached it; a failure to set
        // it is not reported: the failure that ends the transfer has had its line.
        const bool kept = keep && !closeError && !(recv && e.writeError);
        const int32_t time = e.record.FileTask.time;
        if (kept) *keep = e.file;
        else if ((recv ? platform::CloseWithFileTimes(e.file, time, time) : std::fclose(e.file)) != 0 && !closeError)
            closeError = platform::FailedCallError();
        e.file = nullptr;
        if (recv && !e.writeError && closeError) e.writeError = closeError;
    }
    if (e.slot >= 0 && static_cast<size_t>(e.slot) < m_buffers.size()) m_buffers[static_cast<size_t>(e.slot)].used = 0;
    const int error = m_type == FileQueueRecv ? e.writeError : 0;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return error;
}

void CFileQueue::Drop(size_t index) {
    // A dropped send entry's buffered bytes are file data already on disk.
    m_entries[index].buffered = 0;
    Release(m_entries, index, false);
}

void CFileQueue::LetGo(SendTransferState& transfer) {
    std::lock_guard<std::mutex> handOver(transfer.handOver);   // waits for a block on its way
    transfer.withdrawn = true;
}

int CFileQueue::Remove(const FileTask& task, const std::function<bool(const TaskStamp&)>& goes) {
    CAutoLock lock(m_lock);
    bool found = false, went = false;
    for (size_t i = 0; i < m_leaving.size(); ++i) {
        Leaving& l = m_leaving[i];
        if (!SameFileTask(&l.task, &task)) continue;
        found = true;
        if (!goes(l.transfer->claim)) continue;
        LetGo(*l.transfer);
        m_leaving.erase(m_leaving.begin() + static_cast<std::ptrdiff_t>(i));
        went = true;
        break;
    }
    Entries* list = nullptr;
    size_t at = 0;
    if (Locate(task, list, at)) {
        found = true;
        if (goes((*list)[at].claim)) {
            Release(*list, at, false);
            went = true;
        }
    }
    return went ? 0 : found ? -1 : 1;
}

int CFileQueue::RemoveTask(const FileTask& task) {
    return Remove(task, [](const TaskStamp&) { return true; }) == 0 ? 0 : -1;
}

int CFileQueue::RemoveTask(const FileTask& task, const TaskStamp& claim) {
    return Remove(task, [&claim](const TaskStamp& stands) { return stands == claim; }) == 0 ? 0 : -1;
}

int CFileQueue::Withdraw(const FileTask& task, const TaskStamp& change) {
    return Remove(task, [&change](const TaskStamp& stands) { return stands.Change() < change.Change(); });
}

void CFileQueue::Finished(const SendTransferState* transfer) {
    CAutoLock lock(m_lock);
    std::erase_if(m_leaving, [transfer](const Leaving& l) { return l.transfer.get() == transfer; });
}

int CFileQueue::CloseTask(const FileTask& task, int* sysError) {
    return Finish(task, nullptr, sysError);
}

int CFileQueue::FinishTask(const FileTask& task, std::FILE*& file, int* sysError, const std::function<void()>& taken) {
    file = nullptr;
    return Finish(task, &file, sysError, taken);
}

int CFileQueue::Finish(const FileTask& task, std::FILE** keep, int* sysError, const std::function<void()>& taken) {
    CAutoLock lock(m_lock);
    if (sysError) *sysError = 0;
    int i = IndexOf(task);
    if (i < 0) return -1;
    if (taken) taken();
    const int error = Release(m_entries, static_cast<size_t>(i), true, false, keep);
    if (sysError) *sysError = error;
    return error ? -1 : 0;
}

int CFileQueue::ClearAll() {
    CAutoLock lock(m_lock);
    for (Leaving& l : m_leaving) LetGo(*l.transfer);
    m_leaving.clear();
    for (Entries* list : {&m_entries, &m_pending})
        while (!list->empty()) Release(*list, list->size() - 1, false);
    return 0;
}

// --- readers ----------------------------------------------------------------------

int CFileQueue::GetCount() {
    CAutoLock lock(m_lock);
    return static_cast<int>(m_entries.size());
}

int CFileQueue::IsFull() {
    CAutoLock lock(m_lock);
    return static_cast<int>(m_entries.size() + m_pending.size()) >= m_capacity ? 1 : 0;
}

int CFileQueue::GetAt(int index, FileQueueEntry& out) {
    CAutoLock lock(m_lock);
    if (index < 0 || index >= static_cast<int>(m_entries.size())) return -1;
    out = Snapshot(m_entries[static_cast<size_t>(index)]);
    return 0;
}

int CFileQueue::HasTask(const FileTask& task) {
    CAutoLock lock(m_lock);
    Entries* list = nullptr;
    size_t at = 0;
    return Locate(task, list, at) ? 1 : 0;
}
