#pragma once
// The one engine object: what the transfer engine's threads share, with the locks
// that guard it. Every engine operation is a method of this object or a function
// it calls.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/Lock.h"
#include "engine/LockedQueue.h"
#include "engine/compress/CompressWorkerThread.h"
#include "engine/config/AdvnInfo.h"
#include "engine/config/FolderLayout.h"
#include "engine/config/LinkUserInfo.h"
#include "engine/config/StationConfig.h"
#include "engine/filequeue/FileQueue.h"
#include "engine/receive/RecvCompletions.h"
#include "engine/receive/RecvHold.h"
#include "engine/wire/FileTaskPackets.h"
#include "engine/wire/HubLink.h"
#include "engine/wire/HubPackets.h"
#include "engine/wire/PacketSink.h"
#include "engine/wire/WordQueue.h"
#include "platform/Event.h"
#include "platform/TickCount.h"

class FileCrc32;
class TaskArray;
struct TaskMove;
struct CCompressElmt;
class BlockEncoder;
struct DataBlock;

class CTransferContext {
public:
    CTransferContext();
    ~CTransferContext();
    CTransferContext(const CTransferContext&) = delete;
    CTransferContext& operator=(const CTransferContext&) = delete;

    // --- start-up -------------------------------------------------------------
    void SetProgramDir(const std::string& folder);
    // Creates the events the threads wait on; 0, or -1 after a level-4 line.
    int InitSystemVariables();
    // Opens today's system log and log of successful transfers.
    void OpenDayLogs();

    // --- clock and day change ---------------------------------------------------
    // The clock the engine reads for "now" (tests move days with it, also while
    // the threads run and read it).
    using Clock = time_t (*)();
    time_t Now() const { return m_clock.load()(); }
    // Today's date (yyyymmdd) by the engine's clock.
    int TodayDate() const;
    // True while the date differs from the day the logs and databases belong to.
    bool IsNewDay() const { return TodayDate() != m_day; }
    // The timer's part: signals m_hNewDayEvent while the day has changed.
    void CheckNewDay();
    // The message thread's part: moves logs and task databases to the new day.
    int OnNewDay();

    // --- configuration, folders and path rules -------------------------------------
    // Filled at start-up on the user-interface thread before any worker thread
    // exists; afterwards only the scan thread writes, and only the scan state of the
    // contact and business-type records.
    StationConfig m_config;
    std::vector<CLinkUserInfo> m_linkUsers;   // in the order of m_config.LinkUsers
    std::vector<CAdvnInfo> m_advnInfos;       // in the order of m_config.AdvnTypes
    std::vector<CAdvnInfo> m_advnWork;        // expanded per contact, walked by the scanner
    LinkUserMap m_linkUserMap;                // station id -> record of m_linkUsers
    AdvnMap m_advnMap;                        // name -> record of m_advnInfos

    // Readers of the three configuration files, in this order (the later two read
    // the sections the first one's lists name). 0; a missing file gives defaults.
    int ReadConfigIni(const std::string& path);
    int ReadDetailIni(const std::string& path);
    int ReadAdvnIni(const std::string& path);
    // Rebuilds m_advnWork from m_advnInfos and the contacts.
    void ExpandAdvnPathRules();
    // The contact or business type of that id or name, or null.
    CLinkUserInfo* FindLinkUser(const std::string& stationId);
    CAdvnInfo* FindAdvnInfo(const std::string& name);

    // Folders around the program folder (or the running program's, before it is set).
    FolderLayout Layout() const;
    // Logs send folders that are equal or nested, and empty receive folders.
    bool CheckSendPathOverlap();
    // Backs up a sent file into BackupPath: mode 1 moves, any other copies.
    bool BackupSentFile(const std::string& path, int mode);
    // Deletes expired logs and task databases as IsDealLog and SaveLogDay say.
    bool DeleteExpiredLogs();
    // Deletes the ".ok" flags left in the hub folder.
    bool DeleteHubTempFiles();

    // --- station lists ----------------------------------------------------------
    uint8_t m_bPeerStatesDone = 1;
    uint8_t m_bStationListDone = 1;

    // --- run state --------------------------------------------------------------
    LockedFlag<int> m_running{1};
    std::unique_ptr<platform::Event> m_hNewDayEvent;

    // --- received packets -------------------------------------------------------
    LockedQueue m_msgQueue;    // every packet whose first byte is not '$'
    LockedQueue m_dataQueue;   // data packets (type 36, '$')
    std::unique_ptr<platform::Event> m_hRecvMsgEvent;
    std::unique_ptr<platform::Event> m_hRecvDataEvent;

    // --- compression workers ----------------------------------------------------
    CriticalSectionLock m_workerLock;
    std::unique_ptr<platform::Event> m_hCompressEndEvent;
    std::unique_ptr<platform::Event> m_hCompressStartEvent;
    std::unique_ptr<platform::Event> m_hCloseCompressEvent;
    time_t m_lastQueueSweep = 0;

    // --- compression worker table and bookkeeping (engine/compress) ---------------
    // Up to five workers run one job each. A slot is free when its thread is not in
    // use; the job it runs is shared with the thread, so freeing the slot never
    // frees what a running worker reads. Both arrays are guarded by m_workerLock,
    // which is taken before the compression queue's lock, never after it.
    static constexpr int kCompressWorkers = 5;
    CompressWorkerThread m_hWorkers[kCompressWorkers];
    std::shared_ptr<CCompressElmt> m_pWorkerElmts[kCompressWorkers];

    // Message thread: on the compression events and every idle pass.
    void StartCompressWorkers();
    void ProcessCompressResults();
    void CheckCompressQueue();
    int StopAllCompressWorkers();
    // User-interface thread: a task restarted, the manual compress dialog closing.
    int StopCompressWorker(int fileIndex, const char* inputPath, int origin, int kind);
    int StopManualCompressWorkers();
    // At exit: asks every worker to stop and waits for all of them.
    void ShutdownCompressWorkers();

    // --- hub parameters (read by several threads) ------------------------------
    std::atomic<int> MaxIPUpPktSize{4096};
    std::atomic<int> MaxIPUpSpeed{64000};   // upload limit, bits per second
    std::atomic<int> MaxIPDownSpeed{64000};
    std::atomic<int> MaxRelation{0};
    std::atomic<int> KeepFileDate{0};

    // --- pacing and cursors -----------------------------------------------------
    uint32_t m_lastSendTick = 0;
    uint32_t m_lastScanTick = 0;
    int m_sendRoundRobin = -1;
    int m_sendCursor = -1;
    // Tick count of the last announcement, none before the first: steady, as
    // m_lastRecvStep is.
    std::optional<uint32_t> m_lastSendStep;
    int m_recvCursor = -1;
    // Tick count of the last request, none before the first: steady, so a clock
    // set back holds no request up.
    std::optional<uint32_t> m_lastRecvStep;

    // --- link -------------------------------------------------------------------
    std::atomic<uint8_t> m_registered{0};   // the hub answered the connect request
    char m_systemPassword[16] = {};         // at most 15 characters
    LockedFlag<uint8_t> m_loggedOn{0};

    // --- folders and days -------------------------------------------------------
    std::string m_programDir;
    // The date (yyyymmdd) the logs and databases belong to. A whole date, not the
    // day of the month: a clock set back or forward by whole months on the same day
    // of the month is still a day change.
    std::atomic<int> m_day;
    uint8_t m_sendCarried = 0;
    uint8_t m_recvCarried = 0;
    CriticalSectionLock m_userDatLock;
    time_t m_startTime;
    std::atomic<Clock> m_clock{&SystemClock};
    static time_t SystemClock() { return time(nullptr); }

    // --- requests made from the user interface ----------------------------------
    std::string m_reDownloadUser;
    int m_reDownloadDate = 0;
    std::atomic<uint8_t> m_keepFiles{0};   // the hub's parameter and the dialog both set it
    time_t m_lastHubScan = 0;

    // --- file queues of active transfers ----------------------------------------
    // Given their buffers by InitSystemVariables; cleared before every connect, on
    // disconnect and at exit.
    CFileQueue m_sendQueue;   // the send-data thread cuts data blocks from it
    CFileQueue m_recvQueue;   // the data thread writes received files through it

    // --- file-task messages and hub task status ---------------------------------
    // The hub's status of a task (type 33, and type 20 after its text), applied to
    // the station's own send or receive task; answered where the hub is to hear back.
    void OnFileTaskStatus(std::span<const uint8_t> packet);
    // The words the station says about its tasks, in the order decided, and
    // their sender (engine/wire/WordQueue.h; the word thread sends them).
    WordQueue m_words;
    // The word queue's sender: the packet sender, paced; a status that cannot go
    // out is logged with the task's path and code. True when handed to the link.
    bool SendWord(const void* packet, int length);
    // A status packet, put in the word queue.
    void SendTaskStatus(const TaskStatusPacket& packet);
    // A status packet with the task's 473 bytes as they stand, put in the word
    // queue. Under the direction's word lock when it follows a change of the task.
    void AnswerTaskStatus(const FileTask& task, int code);
    // The task (of db) moves from seen and, when it did, the hub hears code: both
    // under db's word lock (TaskArray::WordLock). True when it moved.
    bool MoveAndAnswer(TaskArray& db, const TaskStamp& seen, const TaskMove& move, const FileTask& task, int code);
    // Announces a send task again (type 34), put in the word queue.
    void ResendFileTask(const FileTaskRecord& record);
    // A send task's source as it was read with no lock held (ReadSendSource): what
    // it is, its size and time, and, when the check needs it, the CRC32 of the
    // whole file, which can take seconds.
    struct SendSource {
        std::string path;       // the source the task names (a compressed task's less ".bz2")
        bool exists = false;
        bool directory = false;
        int64_t size = 0;
        time_t mtime = 0;
        bool crcTaken = false;  // the file was read for its CRC32
        bool crcRead = false;   // ... whole
        uint32_t crc = 0;
    };
    // Reads a send task's source for CheckSendTask; holds no lock of the engine.
    SendSource ReadSendSource(const FileTaskRecord& record);
    // Whether source still tells what CheckSendTask needs of the task as it is now:
    // the same file, unchanged since (a look at its size and time, no read).
    bool SendSourceStill(const FileTaskRecord& record, const SendSource& source);
    // A send task's source file is unchanged (size, time and, when the task carries
    // one, CRC32), judged from source (SendSourceStill true): 0; -1 with the task in
    // error (errorCode recorded, when 0 or more), or stopped or deleted and left so;
    // 1 when the file changed but the task is no longer as seen, and nothing was
    // done. 0 for a receive task.
    int CheckSendTask(const FileTaskRecord& record, const TaskStamp& seen, int errorCode, const SendSource& source);
    // OnFileTaskStatus's steps under the direction's word lock, with the source read
    // before it; false when that source has changed since.
    bool ApplyStatus(TaskArray& db, int fileIndex, FileTaskRecord& task, bool send, bool hub, int status,
                     const SendSource& source);
    // A status that crossed the user's stop, or a receive restart, leaves it as
    // the user made it (true: the status is dealt with).
    bool KeepsUsersChange(TaskArray& db, const FileTaskRecord& task, int status);
    // The delivered flag: the task's source path with ".snt" appended.
    int MakeSntFile(const FileTaskRecord& record);
    // The fields of a task the station does not know, for the log.
    void LogFileTask(const FileTask& task);
    // The line of the log of successful transfers; 0.
    int LogTransferSuccess(const FileTaskRecord& record);

    // --- send task life ------------------------------------------------------------
    // Message thread, every pass while the link is normal: one undone send task is
    // compressed first, announced, or announced again after 900 s of silence. 0, or
    // -1 for a task that is not this station's.
    int CheckSendQue();
    // The hub's file request (type 35): the task's file opens in the send queue at
    // the offset asked for, or the hub is answered with why not.
    void OnHubFileRequest(std::span<const uint8_t> packet);
    // The same with blocks read ahead into the encoder while their deflate runs on
    // its workers; the oldest is handed over. -1 when the encoder holds no block
    // and no transfer is active.
    int SendFileDataAhead(BlockEncoder& encoder);
    // Steps of both: the next block of the next active send read into block (0, or
    // -1 after a line when none could be read), and an encoded block handed to
    // the link with the progress, the deflate outcome and the end of its transfer.
    int ReadNextBlock(DataBlock& block);
    int HandOverBlock(const DataBlock& block);
    // Message thread when idle: transfers silent for more than kSilenceSeconds by
    // the steady tick count are dropped.
    int RemoveTimedOutTasks() { return RemoveTimedOutTasks(platform::GetTickCount()); }
    int RemoveTimedOutTasks(uint32_t now);
    static constexpr time_t kSilenceSeconds = 180;
    // Whether the send task still has the stamp seen (read again; under the send
    // word lock, before a word decided from seen is put).
    static bool StillAsSeen(int fileIndex, const TaskStamp& seen);
    // Steps of the above: a compression job for a task that wants one; the state
    // and backup after a task's last block.
    void QueueCompression(const FileTaskRecord& task);
    void FileAtHub(const FileTaskRecord& task, const TaskStamp& claim);

    // --- receive task life --------------------------------------------------------
    // A file the hub offers (type 31): a waiting receive task in the folder the path
    // rules give, a refusal (8, or 16 for a business type), or for a task already
    // known the decision whether to receive it again. 0, or -1 when refused or
    // failed. Message thread.
    int OnFileTaskPacket(std::span<const uint8_t> packet);
    // Message thread, every pass while the link is normal: the next waiting receive
    // task is requested, one a second at most. 0, or -1 for a task addressed to
    // another station.
    int CheckRecvQue();
    // Opens the task's temporary file in the receive queue, continuing what an
    // earlier attempt wrote, and asks the hub for the data from there. 0 asked; -1
    // the task cannot be read or has been refused; -2 the queue took no entry or the
    // request was not sent.
    int RequestFile(int fileIndex);
    // A data block (type 36) written through the receive queue; after the last one
    // the file is checked and then published. -1 when a step fails after the task
    // was found, else 0. Data thread.
    int OnFileDataPacket(std::span<const uint8_t> packet);
    // The receive task of a data block's key: the last one found is tried first,
    // since a file's blocks come one after another and finding a key by its MD5
    // costs more than the rest of a block's handling. 0 and the task; -2 when no
    // task has the key, -1 when its record cannot be read.
    int FindDataTask(const FileTask& key, FileTaskRecord& task);
    FileTask m_lastDataKey {};    // data thread: the key FindDataTask found last
    int m_lastDataIndex = -1;
    // Receive tasks sent back to waiting after a block out of place, not asked
    // again while the blocks of their dropped transfer still arrive (at most as
    // long as a silent transfer lasts), and their drops without progress.
    RecvHold m_recvHold{static_cast<uint32_t>(kSilenceSeconds) * 1000};
    // A block (at offset, length bytes) for a known task with no transfer open to
    // it is let go, never answered: a task this station waits for or fetches comes
    // with its own request (a block of a stream it dropped, of a link that ended,
    // or one meeting its request before the entry opens would otherwise end it at
    // the hub and the sender with a final word), and one whose transfer has ended
    // here has told the hub what it needs. Only a block of a task waited for or
    // fetched whose stream the station did not drop has a level-1 line. No drop is
    // counted. 0.
    int LetGoStrayBlock(const FileTaskRecord& task, uint32_t offset, uint32_t length);
    // The steps below end a transfer: each moves the task on only from claim, the
    // stamp the transfer's claim left (TaskArray::SetTaskStateFrom), so a task the
    // user stopped meanwhile stays stopped and the hub hears nothing more of it.
    //
    // The block was not where the file stands: the entry goes and the task waits
    // for a new request from the partial file's size, once the dropped transfer's
    // blocks have stopped. The hub hears 1 (the file waits for this station), so
    // it stops feeding that transfer and offers the file again. A task dropped at
    // the same offset for the kDropsWithoutProgress-th time in a row fails instead.
    // streamNext: where the dropped stream's next block is due (its late blocks are
    // known by it). Nothing is done, and no drop counted, when the claim's entry
    // has gone already: whoever took it out has moved the task on.
    void RequeueTransfer(const FileTaskRecord& task, const TaskStamp& claim,
                         uint32_t streamNext = RecvHold::kNoStream);
    // The file cannot be written (no space, the folder gone or read-only, a size
    // limit): nothing the station can get past by itself. The task ends in error
    // with status 5, the hub hears it once, one level-3 line names the file the
    // failure concerns (file; empty: the temporary file) with the system's reason,
    // and the partial file stays for a restart. sysError 0 (not the file's
    // failure) sends the task back to waiting.
    void FailTransfer(const FileTaskRecord& task, const TaskStamp& claim, int sysError, const std::string& what,
                      const std::string& file = std::string());
    // Ends the transfer in error as FailTransfer does, with the reason given.
    void EndTransfer(const FileTaskRecord& task, const TaskStamp& claim, const std::string& file,
                     const std::string& what, const std::string& reason);
    // The last block is written: the file's CRC32 is checked, or a ".bz2" file is
    // handed to a decompression worker; only a file that passes is published.
    int CompleteReceivedFile(const FileTaskRecord& task, const TaskStamp& claim);
    // A checked file under its final name (an older file of that name replaced),
    // with the sender's time: the task is done, the hub hears 2 and the main window
    // hears of a hub notice or program update. 0, or -1 (state 5, answer 5, or
    // back to waiting). file: the received file as the transfer wrote it, still
    // open (the transfer's own stream, or for a ".bz2" the one the decompression
    // worker read it through). Its time, its mark and its name are given to that
    // file itself: the
    // temporary name must still lead to it alone, or nothing is published.
    int PublishReceivedFile(const FileTaskRecord& task, const TaskStamp& claim, std::FILE* file);
    // Steps of the above: a ".bz2" handed to a decompression job (0, or -1 with
    // the task failed); the file given its final name, replacing an older one,
    // with the sender's time and without the station's mark (false when the task
    // has been failed or sent back to waiting); a hub notice or program update
    // told to the main window.
    int HandToDecompression(const FileTaskRecord& task, const TaskStamp& claim, std::FILE* file);
    bool NameReceivedFile(const FileTaskRecord& task, const TaskStamp& claim, std::FILE* file);
    void TellWindowOfHubFile(const FileTaskRecord& task);
    // The published file's task is done from claim, and owes the hub its 2 (put
    // in the word queue), under the receive word lock; false when it moved on.
    bool Delivered(const FileTaskRecord& task, const TaskStamp& claim);
    // The temporary name no longer leads to the file the transfer wrote (whoever
    // can write the receive folder replaced it): nothing is published, the task
    // waits to be asked for again, from whatever the name holds by then, after a
    // level-3 line.
    void ResumeUnpublished(const TaskStamp& claim, const std::string& tempPath);
    // Tasks whose received file is being checked and published.
    RecvCompletions m_recvCompleting;
    // The decompression of a received ".bz2" failed for the last time: the task
    // ends in error, the hub hears 5 and the temporary file goes, so that a new
    // offer receives the file afresh.
    void FailReceivedDecompression(const FileTaskRecord& task, const std::string& tempPath);
    // A compression job outlives the reads that queued it (a reconnect sets its
    // task back to waiting meanwhile): its outcome applies to the task as it is
    // read when the job ends, while it is still unfinished (waiting or
    // transferring). stamp when the task read is so, else none.
    static TaskStamp UnfinishedStamp(const TaskStamp& stamp) {
        return stamp.State() == TaskWaiting || stamp.State() == TaskTransferring ? stamp : TaskStamp();
    }
    // The program update received last; UM_NEW_VERSION is posted after it is stored.
    std::string GetNewVersionFile();
    CriticalSectionLock m_newVersionLock;   // m_sNewVersionFile
    std::string m_sNewVersionFile;

    // --- data thread stop handshake ---------------------------------------------
    std::unique_ptr<platform::Event> m_hDataProcessExitEvent;
    std::unique_ptr<platform::Event> m_hDataProcessExitEventAns;

    // --- packet layer: sender, receive check, upload pacing ---------------------
    // Compresses the payload when flag 0x01 asks and it pays, fills the lengths and
    // adler32, paces the upload and hands the packet to the registered sink. The
    // caller's buffer is not changed. True when handed over. Any thread but one
    // that holds a word lock (the words about tasks go through m_words).
    bool SendPacket(const void* packet, int length);
    // The hand-over step of SendPacket for an encoded packet (wireLength bytes):
    // paced, then given to the sink; false, after its line, when refused.
    bool HandOverPacket(const uint8_t* wire, int wireLength);
    // Gives wire bytes to the sink without pacing them; false, after its line,
    // when there is no sink or it refuses them.
    bool PutOnLink(const uint8_t* wire, int wireLength);
    // Checks a received packet of length bytes and decodes it into out (capacity
    // bytes, kPacketBufferSize for the engine's consumers). 0, or -1 when it is to
    // be dropped (after its log line). Uses only its arguments.
    static int CheckPacket(const void* packet, int length, void* out, int capacity);
    // The link that SendPacket hands packets to (the hub connection registers
    // itself); null: none, and every send fails. The sink outlives every sender.
    void SetPacketSink(PacketSink* sink);
    // Waits until the bits handed over before would have left at MaxIPUpSpeed.
    void PaceUpload(int sentLength);
    // At the stop of the threads a pause for the pacing ends at once, and none
    // is taken any more, so no stop waits for the upload; false lets it pace again.
    void StopPacing(bool stop);
    platform::Event m_pacingStopped{true, false};
    CriticalSectionLock m_pacingLock;   // m_lastSendTick and m_outstandingBits
    uint64_t m_outstandingBits = 0;     // bits handed over not yet drained at MaxIPUpSpeed
    std::atomic<PacketSink*> m_packetSink{nullptr};

    // --- send-folder scanning (the scan thread) ---------------------------------
    // Files enter the system here: every ready file of a due send folder becomes a
    // waiting send task in g_sendTasks. Only the scan thread calls these; they write
    // only the scan state of the records, m_lastScanTick and m_lastHubScan.
    //
    // One pass: each contact's and each business type's folder when due, and the
    // hub folder when more than 20 seconds have passed since its last scan.
    void ScanAllSendFolders();
    // Scans one folder of record index (m_linkUsers when isContact, else
    // m_advnWork), and its sub-folders when the record says so. rootLength leading
    // bytes of a file's folder are cut off to give the task's SubDir; date
    // (yyyymmdd, 0 = today) goes into every task.
    void ScanSendFolder(const std::string& folder, int index, int isContact, int rootLength, int date);
    // Makes the task (one per linked contact for a business type) for one file.
    // okFlag: the flag that marked the file, as it was found (its name may differ
    // in case from path + ".ok"); deleted once the file is taken, kept when the
    // file is refused. Empty in the timed mode.
    void AddSendTask(const std::string& path, int index, int isContact, int rootLength, const std::string& okFlag,
                     int date);
    // The hub folder's flagged files become tasks for "#HUB#": the folder alone, or
    // (in the IsQuendaMode running mode) with its sub-folders.
    void ScanHubFolder();
    void ScanHubFolderTree();
    void ScanHubFolderLevel(const std::string& folder);

    time_t ScanNow() const { return Now(); }

    // --- hub link: the connection the worker threads watch ---------------------
    // Registers the connection as the threads' link and as the packet sink; null
    // unregisters both. The link outlives every thread and sender.
    void SetHubLink(HubLink* link);
    HubLink* GetHubLink() const { return m_hubLink.load(std::memory_order_acquire); }
    // The registered link's state; LINK_IDLE without one.
    int GetLinkState() const;
    std::atomic<HubLink*> m_hubLink{nullptr};

    // --- hub protocol: dispatcher and control messages --------------------------
    // Hands a packet decoded by CheckPacket (length = 12 + its plain payload) to
    // its handler by type. The message and data threads' call.
    void DispatchPacket(const uint8_t* packet, int length);
    // Received control messages; each reads only the bytes of its packet.
    void OnConnectReply();
    void OnHubText(std::span<const uint8_t> packet);
    void OnHubParam(std::span<const uint8_t> packet);
    void OnStationList(std::span<const uint8_t> packet);
    void OnConfigFilesRequest(std::span<const uint8_t> packet);
    // Control messages to the hub, each logged on failure with its own line.
    bool SendLinkPacket();                          // true when handed to the link
    int SendUserQuery(uint8_t kind);                // 0 or -1
    int SendKeepFileDate();                         // 0 (also when nothing to send) or -1
    bool SendNoticeConfirm(const std::string& noticePath);
    int SendReDownloadRequest();                    // 0 or -1
    // user.dat: the hub's station list, under m_userDatLock. Save: 0 or -1. Load:
    // the entries, or none when the file is missing, empty or short of its count.
    int SaveUserInfo(const StationEntry* entries, int count);
    std::vector<StationEntry> LoadUserInfo();
    // Lists being received, touched by the message thread only; the completion
    // flags are m_bPeerStatesDone and m_bStationListDone.
    std::vector<StationEntry> m_peerStates;   // kind 2: online states
    std::vector<StationEntry> m_stationList;  // any other kind
    // Test seam: the clock the engine reads (Now()) in place of the system's.
    void SetClock(Clock clock) { m_clock.store(clock); }
    // Test seam: the slot size of the queues' buffers; tests set a small one before
    // start-up.
    uint32_t m_fileBufferSize = kFileBufferSize;
    // Test seam: the calculator of the CRC32 of a send task's source checked for
    // the hub's status (null: the standard one, WholeFileCrc's).
    FileCrc32* m_statusCrc = nullptr;
    // Test seam: the calculator of the CRC32 of files to send (null: the standard
    // one, WholeFileCrc's). The scanner reads the engine's clock (Now()).
    FileCrc32* m_scanCrc = nullptr;
    // Send-data thread: the next block of the next active send. 1 sent (or let go
    // because its transfer has left the send queue), 0 the link refused it, -1
    // nothing to send or no block could be read.
    int SendFileData();
};

extern CTransferContext g_context;
