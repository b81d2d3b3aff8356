#pragma once
// The file tasks whose data are moving right now, each with its open file and a
// large buffer, so a send reads its file and a receive writes its file in pieces
// of megabytes instead of one file access per 3607-byte block.
//
// The send queue (type 1) cuts the data packets of outgoing files; the receive
// queue (type 2) takes the payload of incoming data packets and writes the files.
// An entry is found by its task's 473 bytes. The queue owns each entry's open file
// and lends it one buffer slot; both are released when the entry leaves. Entries
// handed out are snapshots: their file and buffer pointers are cleared.
//
// An entry is taken in pending: it has its file and slot, but the data threads see
// nothing of it (no block is read from it or written into it) until its task has
// been claimed in the task database and the claimant activates it. A transfer is
// taken out by whoever ends it: its own claimant or thread by the stamp it stands
// on (RemoveTask with the claim), a command or status that changed the task's
// state after the claim by that change (Withdraw).
//
// A send transfer whose last block has been read leaves the queue at once, its
// file and slot freed; until the send-data thread has handed that block over
// (Finished), the queue still knows it as leaving, so that whoever takes the
// transfer out meanwhile stops its blocks not yet on the link, the last one and
// those read ahead of it, as it does for a transfer still in the queue.
//
// Every operation takes the queue's lock for its whole run (a refill or a flush
// included) and returns 0 or -1 unless a result is named; nothing throws.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Lock.h"
#include "engine/daytasks/FileTask.h"
#include "engine/filequeue/FileQueueEntry.h"
#include "engine/filequeue/FileWriter.h"

class CTransferContext;

constexpr uint32_t kFileBufferSize = 83886080;   // 80 MiB a slot
// A send refill reads at most this much of a slot: a fast link would otherwise hold
// 80 MiB of file in memory besides the socket's backlog, and the queue's lock,
// which the refill holds, for as long as that read takes.
constexpr uint32_t kRefillPiece = 8u << 20;
// A receive queue that writes behind cuts each slot into this many parts of at most
// kWriteBehindPiece bytes: one gathers received bytes while the others wait for
// the writer or are being written, so an uneven writer holds the data thread up
// only when three pieces wait for it.
constexpr uint32_t kWriteBehindPiece = 8u << 20;
constexpr uint32_t kPiecesPerSlot = 4;
constexpr uint32_t kFlushMargin = 8192;          // receive: write before less room is left
constexpr int kFileQueueCapacity = 5;

enum FileQueueType : uint8_t { FileQueueSend = 1, FileQueueRecv = 2 };

// Why the receive queue refused a data block.
struct BlockRefusal {
    enum Kind {
        None,
        NoEntry,      // no entry has the block's task
        OutOfPlace,   // not where the file stands: a new request from there cures it
        NeverFits,    // no request can make it fit the task: past its length, a last
                      // block that leaves the file short, a bad length field
    };
    Kind kind = None;
    std::string reason;   // NeverFits: what does not fit, for the task's failure line
};

struct BufferSlot {
    uint8_t used = 0;              // 1 while an entry holds it
    uint32_t size = 0;
    std::unique_ptr<char[]> data;  // never zero-filled: the pages stay untouched until used
};

class CFileQueue {
public:
    CFileQueue() = default;
    ~CFileQueue();
    CFileQueue(const CFileQueue&) = delete;
    CFileQueue& operator=(const CFileQueue&) = delete;

    // Sets the queue's kind and allocates capacity buffers of bufferSize bytes (tests
    // pass small buffers to reach refills and flushes with small files). A failed
    // allocation logs at level 4 and returns -1; the buffers made so far stay.
    int Init(int type, CTransferContext* owner, int capacity, uint32_t bufferSize = kFileBufferSize);
    // Receive queue: from now on FlushData hands a piece that is not the file's
    // last to a writer thread and returns; the entry gathers the next piece in
    // another part of its slot meanwhile. The last piece, RemoveTask, CloseTask,
    // ClearAll and RestartRecvFile first wait for the entry's pieces in flight,
    // so what they leave is as if each write had been made at once. Slots too
    // small to cut into kPiecesPerSlot pieces of a few blocks stay as they are.
    void WriteBehind(uint32_t piece = kWriteBehindPiece);

    // Takes a task into the queue, pending. Send: entry.doneOffset is the offset the hub
    // asked for; the source file is opened. Receive: entry.localPath is the temporary
    // file, continued when it is a regular file holding the start of this task's
    // version (its mark, or without a mark its time) and not longer than the task,
    // else created anew with the mark and time (whatever else had the name is
    // removed first; see PartialFile.h). entry.claim is the
    // stamp the caller read the task with. On success entry becomes the queue's
    // snapshot (doneOffset is where the transfer starts).
    int AddTask(FileQueueEntry& entry);
    // The task's pending entry is claimed: it is active, the data threads see it
    // from now on, and it stands on claim. -1 when it is no longer pending (taken
    // out meanwhile).
    int Activate(const FileTask& task, const TaskStamp& claim);

    // Send queue: builds the next data packet of the entry at index into packet
    // (kMaxDataPacketSize bytes). percent and speed are -1 when not to be reported.
    // The packet asks for compression unless the entry's deflate gate holds it back
    // (a ".bz2" file never asks). state, when given, receives the entry's shared
    // state. After the last block the entry leaves the queue. -1 when no block can
    // be read: the entry has then been dropped.
    int ReadData(int index, uint8_t* packet, int& packetLength, FileTaskRecord& record, int& last,
                 int& percent, int& speed, std::shared_ptr<SendTransferState>* state = nullptr);

    // Receive queue: takes the payload of a decoded data packet (header, then the
    // plain payload; packet.size() covers both) into its entry's buffer. entry is the
    // snapshot before this packet. -1 when no entry took it: unknown task, offset out
    // of place, payload past the task's length or past the buffer; refusal, when
    // given, then says which kind of refusal it was.
    int WriteData(std::span<const uint8_t> packet, FileQueueEntry& entry, int& percent, int& speed,
                  BlockRefusal* refusal = nullptr);
    // Receive queue: 1 when the task's buffer must be written now, 0 when not, -1
    // when no entry has the task.
    int NeedFlush(const FileTask& task);
    // Receive queue: the CRC32 of the task's file as its bytes were taken, when the
    // entry took all of them (it started at 0 or was restarted): 1 and crc, or 0
    // when the file must be read for it, -1 when no entry has the task.
    int WholeFileCrc(const FileTask& task, uint32_t& crc);
    // Receive queue: writes the task's buffer to its file and gives the file the
    // task's time (behind, see WriteBehind); last = 1 when the packet flagged last
    // had arrived. -1 also when the piece written behind before this one failed;
    // sysError, when given, then receives the system's error number (0 when the
    // failure was not the file's).
    int FlushData(const FileTask& task, int& last, int* sysError = nullptr);

    // Receive queue: the task's temporary file is cut to nothing and its entry starts
    // again at offset 0, both together, so the entry never counts bytes the file no
    // longer holds.
    int RestartRecvFile(const FileTask& task);

    // Takes the task's entry out, pending or active, or a send transfer of the task still
    // leaving; bytes a receive entry still holds are written to its file first, so a
    // later request can resume from the file's size. After a failed write the file
    // keeps what reached it, which is in file order all the same. The plain form
    // takes whatever the task has (setting up); with claim, only the transfer that
    // stands on it, so a transfer's end never takes out a later transfer of the
    // same task. -1 when none went.
    int RemoveTask(const FileTask& task);
    int RemoveTask(const FileTask& task, const TaskStamp& claim);
    // After a change of the task's state (a command's, a status's, the link's end):
    // its transfer goes when it stands on an earlier change, as a transfer claimed
    // before it does, also one still leaving; an entry of a request that read the
    // task after the change stays. 0 when one went, 1 when the queue has nothing
    // of the task, -1 when what it has stands on a later change and stays.
    int Withdraw(const FileTask& task, const TaskStamp& change);
    // Send queue: a leaving transfer is done. A transfer is leaving from the read
    // of its last block (ReadData takes it out of the queue then) until the
    // send-data thread has put that block on the link or let it go, and then calls
    // this; meanwhile a withdraw still finds it and stops its blocks.
    void Finished(const SendTransferState* transfer);
    // The same, and the file reaches the disk before it is closed: after the last
    // block of a received file. -1 also when the file could not be written or
    // closed; sysError, when given, then receives the system's error number (0 when
    // the queue held no entry for the task).
    int CloseTask(const FileTask& task, int* sysError = nullptr);
    // The same, but the file, on disk, is handed to the caller open (readable,
    // see OpenPartialFile) instead of closed; the caller closes it. What follows a
    // received file's last block (its check, its time, its final name) is done to
    // the very file the transfer wrote, whatever its name leads to by then.
    // taken, when given, runs under the queue's lock once the entry is found: what
    // clears the queue (the link's end, a new connection) then either finds it
    // taken or takes it first.
    int FinishTask(const FileTask& task, std::FILE*& file, int* sysError = nullptr,
                   const std::function<void()>& taken = nullptr);
    // Every entry out, as RemoveTask does; 0.
    int ClearAll();

    // The entries the data threads see (pending ones are not counted, nor given).
    int GetCount();
    int GetAt(int index, FileQueueEntry& out);
    // Pending entries take room and hold their task all the same.
    int IsFull();
    int HasTask(const FileTask& task);

    int Type() const { return m_type; }

private:
    using Entries = std::vector<FileQueueEntry>;

    // Active entries only: what the data threads work on.
    FileQueueEntry* Find(const FileTask& task);
    int IndexOf(const FileTask& task);
    // Active or pending: the list that has the task's entry and its position there.
    bool Locate(const FileTask& task, Entries*& list, size_t& index);
    // Takes out the task's entry, pending or active, and its leaving transfer, each
    // when goes says so of the stamp it stands on: 0 when one went, 1 when the task
    // has neither, -1 when goes kept what it has.
    int Remove(const FileTask& task, const std::function<bool(const TaskStamp&)>& goes);
    int OpenSendFile(FileQueueEntry& entry);
    int OpenRecvFile(FileQueueEntry& entry);
    int Refill(FileQueueEntry& entry, uint32_t len);
    void BuildPacket(FileQueueEntry& entry, uint32_t len, uint8_t* packet);
    // completed: the entry leaves after its last block was read, which is still on
    // its way; else its blocks on their way are let go. keep, when given, receives
    // the file open instead of closed, unless it could not be written.
    // The system's error number when a receive file could not be written or closed.
    int Release(Entries& list, size_t index, bool syncToDisk, bool completed = false, std::FILE** keep = nullptr);
    // CloseTask and FinishTask: the task's active entry out, its file on disk.
    int Finish(const FileTask& task, std::FILE** keep, int* sysError, const std::function<void()>& taken = nullptr);
    void Drop(size_t index);
    // No block of the transfer reaches the link from now on; a block being put on
    // it is waited for.
    static void LetGo(SendTransferState& transfer);
    // Receive: the bytes one piece may gather; the entry's oldest piece in flight,
    // or all of them, waited for and counted: 0, or -1 when one failed. When its
    // bytes did not reach the file, what was gathered after them is let go, as it
    // would leave a hole.
    uint32_t PieceSize(const FileQueueEntry& entry) const;
    char* Gathering(const FileQueueEntry& entry) const;   // where the entry gathers bytes
    int CollectOldest(FileQueueEntry& entry);
    int CollectAll(FileQueueEntry& entry);
    FilePiece PieceOf(const FileQueueEntry& entry) const;
    // Adds bytes written in place to the entry's CRC32 while it covers the file.
    static void TakeCrc(FileQueueEntry& entry, const char* data, uint32_t length);
    int BindSlot(FileQueueEntry& entry);
    int32_t Now() const;
    // The transfer moved: its time (shown) and its tick (what its silence counts from).
    void Touch(FileQueueEntry& entry) const;
    bool IsRecv(const char* function);
    static FileQueueEntry Snapshot(const FileQueueEntry& entry);

    uint8_t m_type = 0;
    CTransferContext* m_owner = nullptr;
    int32_t m_capacity = 0;
    CriticalSectionLock m_lock;
    std::vector<BufferSlot> m_buffers;
    Entries m_entries;   // active: the data threads' transfers
    // Pending: taken in (file open, slot lent) but unseen by the data threads
    // until the task's claim (its move to transferring) succeeds and Activate
    // moves them.
    Entries m_pending;
    // Send: transfers whose last block is read but not yet handed over.
    struct Leaving {
        FileTask task;
        std::shared_ptr<SendTransferState> transfer;   // its claim is the transfer's
    };
    std::vector<Leaving> m_leaving;
    std::unique_ptr<FileWriter> m_writer;   // receive, while writing behind
    uint32_t m_writePiece = 0;
};

// Progress of a transfer in whole percent, in 64 bits: an empty file is complete.
int TransferPercent(uint64_t done, uint32_t length);
// The speed rule of both directions: bytes per second when a sample of more than
// 500 ms yields at least 100, else -1 (no new value). Updates the entry's sample.
int SampleSpeed(FileQueueEntry& entry, uint32_t now);
