#pragma once
// The day task database: one day's file tasks of one direction, in memory under
// three indexes and on disk as a file of 652-byte records, one file per day and
// direction ("send" or "recv" + yyyymmdd in the program folder).
//
// The file's layout and its writes are in DayTaskFile.h. A record is only ever
// written at its own slot, and a record is never removed from the file, so a
// failed or interrupted write can damage at most the one record being written.
//
// What reaches the file at once: a new task, and changes of state, start or end
// time, compression state, source path or local path, and a percent of 100. Status code,
// speed, last-change time, sent flag and percent below 100 wait in memory for the
// record's next write. New records are forced to the disk
// (they are the only trace of a file whose flag has been deleted); in-place
// updates are handed to the system only.
//
// Every public operation takes the object's lock for its whole run and returns 0
// or -1 unless a result is named. One that finds the database not initialised
// logs a level-3 line and does nothing.
//
// A task's state is shared by the window's thread and the engine's threads. Every
// change of it takes a new change number (in memory only); the readers hand out
// the task's stamp (state and number) with the copy they give, and a change
// decided from that copy is made with SetTaskStateFrom, which makes it only while
// the task still has that stamp. docs/ARCHITECTURE.md states the whole rule.
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Lock.h"
#include "engine/daytasks/DayTaskFile.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskStamp.h"
#include "engine/daytasks/TaskWordLock.h"

namespace platform {
class RecordFile;
}

// A change of a task's state and what goes with it, made in one step, so none of
// it lands on a task that has moved on and all of it reaches the file together.
struct TaskMove {
    int state = TaskNone;
    int statusCode = -1;       // recorded with the state when 0 or more
    int32_t finishTime = -1;   // FinishTime, when 0 or more
    bool unsent = false;       // SentFlag = 0: announced (send) or requested (receive) afresh
    // A send task sent again from another file (its source, local form), filed
    // under the new key as ChangeSrcFilePath does; none when null.
    const std::string* srcPath = nullptr;
    int64_t length = -1;       // FileTask::Length, when 0 or more: filed under the new key too
    int compressState = -1;    // CompressState, when 0 or more
    // The word the change owes the hub (OwedWord, with a new OwedSerial) when
    // above 0; 0 clears what was owed; -1 leaves it. Written with the change.
    int owe = -1;
};

class TaskArray {
public:
    static constexpr int32_t kVersion = kDayTaskFileVersion;
    static constexpr int64_t kHeaderSize = kDayTaskHeaderSize;

    // The folder the day files lie in, asked at every load, day change and backup.
    using FolderSource = std::string (*)();
    // The default is the program folder; the engine's own databases ask the engine
    // (Globals.cpp), so the database needs nothing of the engine object.
    explicit TaskArray(FolderSource folder = &ProgramFolder);
    ~TaskArray();
    TaskArray(const TaskArray&) = delete;
    TaskArray& operator=(const TaskArray&) = delete;

    // --- life cycle -----------------------------------------------------------
    // Loads (or creates) today's file; mode 1 send, 2 receive.
    int Init(int mode);
    // A new task gets its FileIndex and RecordIndex (written into record); a task
    // already held is queued again instead.
    int AddTask(FileTaskRecord& record);
    // Before every connect: transfers in progress go back to waiting, but for a
    // task busy says is being finished (its file received whole and being
    // published), which its own end moves on.
    using BusyTask = std::function<bool(const FileTask& task)>;
    int ResetTaskStates(BusyTask busy = nullptr);
    // At the day change: the unfinished tasks move into the new day's file.
    int CarryOver();
    // A compression worker finished: every matching send task points at the
    // compressed file.
    int UpdateCompressedTask(const FileTask& task, int groupIndex, const FileTask& compressedTask,
                             int compressState);
    // Moves today's file aside; the database serves nothing more until a restart.
    int BackupFile();

    // --- a task's state ---------------------------------------------------------
    // The move, made only while the task still has the stamp seen (the state and
    // change number it had when the deciding copy was read), in one step under the
    // lock. 0 when made, and moved (when given) receives the task's new stamp; 1
    // when the task has changed since, and nothing is done; -1 when it cannot be
    // made (not initialised, no such task, a stamp of another database or none, a
    // source path that cannot be encoded).
    int SetTaskStateFrom(const TaskStamp& seen, const TaskMove& move, TaskStamp* moved = nullptr);
    int SetTaskStateFrom(const TaskStamp& seen, int state, TaskStamp* moved = nullptr) {
        return SetTaskStateFrom(seen, TaskMove{.state = state}, moved);
    }
    // Sets the state whatever it is: only for a change that rests on nothing read
    // before (setting a database up). The engine and the window decide from what
    // they read, so they change states with SetTaskStateFrom.
    int SetTaskState(int fileIndex, int state);

    // The direction's word lock (TaskWordLock.h): a change of a task and the word
    // (status, announcement, request) it owes the hub go out together. Whoever
    // changes a task of this database from a copy and then tells the hub of it (a
    // stop and its 18, a transfer's end and its answer, a claim and its request)
    // holds this from before the change, or before the read it decides from, until
    // the word is on the link: no other change and word of this direction comes
    // between the two. Taken before any other lock of the engine (docs/ARCHITECTURE.md).
    TaskWordLock& WordLock() { return m_wordLock; }

    // The hub has read the word owed as code with serial (OwedWord.h): the mark
    // goes, and the record is written, only while the task (the same key) still
    // owes that very word. 0 cleared; 1 it owes another word or none; -1 no such
    // task.
    int SettleOwed(int fileIndex, const FileTask& task, int code, int serial);

    // --- setters by FileIndex ---------------------------------------------------
    int SetStatusCode(int fileIndex, int code);
    int TouchTask(int fileIndex);
    int SetTaskSentFlag(int fileIndex, int flag);
    // The announcement made from the copy seen went out: SentFlag = flag, only
    // while the task still has that stamp (0; 1 when it has changed since).
    int SetTaskSentFlagFrom(const TaskStamp& seen, int flag);
    int SetStartTime(int fileIndex, int32_t time);
    int SetFinishTime(int fileIndex, int32_t time);
    int SetPercent(int fileIndex, int percent);
    int SetTransSpeed(int fileIndex, int speed);
    int SetCompressState(int fileIndex, int value);
    // localPath in local form (UTF-8); encoded into the task here.
    int ChangeSrcFilePath(int fileIndex, const std::string& localPath);
    // A receive task's final path (local form, UTF-8), changed in one step under
    // the lock, so a change another thread makes to the record meanwhile is not
    // undone by a copy written back. -1 when the path cannot be encoded or does not
    // fit the record's field with its terminator; the record then stays as it was.
    int ChangeLocalPath(int fileIndex, const std::string& localPath);

    // --- readers ----------------------------------------------------------------
    // Each copy comes with the task's stamp when stamp is given: what a change
    // decided from the copy is made against (SetTaskStateFrom).
    int GetTask(int fileIndex, FileTaskRecord& out, TaskStamp* stamp = nullptr);
    int GetSize();
    int GetAt(int i, FileTaskRecord& out, TaskStamp* stamp = nullptr);
    int GetTaskByKey(const FileTask& task, FileTaskRecord& out, TaskStamp* stamp = nullptr);
    // out is -1 when the task is not held; the result is still 0.
    int FindFileIndex(const FileTask& task, int& fileIndex);
    int GetUnDoneTaskSize();
    int GetFirstUnDoneTask(int& recordIndex, FileTaskRecord& out, TaskStamp* stamp = nullptr);
    // lastRecordIndex and recordIndex are RecordIndex values (the caller's cursor).
    int GetNextUnDoneTask(int lastRecordIndex, int& recordIndex, FileTaskRecord& out, TaskStamp* stamp = nullptr);
    // Reserves the next FileIndex without a task (the number of a group send).
    int GetNewFileIndex(int& index);
    static int IsValidFileIndex(int index) { return index >= 1 ? 1 : 0; }

    // --- keys -------------------------------------------------------------------
    // MD5 of the 473 task bytes as 32 lowercase hex digits.
    static std::string GetTaskKey(const FileTaskRecord& record);
    static std::string GetFileTaskKey(const FileTask& task);

    // Why a stored record cannot be trusted (the reason, for the log), or null.
    // Loading skips such a record, and so does every other reader of a day file.
    static const char* StoredRecordFault(const FileTaskRecord& record);

    // --- state ------------------------------------------------------------------
    std::string GetFileName();
    int GetMode();
    bool IsInitialized();
    // The clock the database reads for "now" and "today" (tests move days with it).
    using Clock = time_t (*)();
    void SetClock(Clock clock);

private:
    using Record = FileTaskRecord;

    static std::string ProgramFolder();

    // Internal operations: the caller holds m_lock.
    int WriteRecord(const Record& record) { return WriteDayTaskRecord(m_sFileName, record); }
    int ReplaceTask(int fileIndex, const Record& record);
    int NextFreeFileIndex();
    int LowestFreeFileIndex();
    Record* FindDuplicate(const FileTask& task);
    int ValidateTask(const Record& record);
    static const char* TaskFault(const Record& record);   // the reason, or null
    static int IsUnDoneState(int state) { return state >= TaskWaiting && state <= TaskAtHub ? 1 : 0; }
    int IsExpired(int date);
    std::string GetTodayFileName();
    std::string BackupName(const std::string& name);

    // Helpers of the above.
    bool Ready(bool withBang);
    Record* Find(int fileIndex);
    time_t Now() const { return m_clock(); }
    void ClearIndexes();
    // carried: the task comes from the day before and keeps its change number.
    Record* Insert(const Record& record, bool carried = false);
    void FileKey(Record& record);
    void UnfileKey(Record& record);
    void MoveUndone(Record& record, int oldState, int newState);
    // The word the record owes the hub: code (a new serial), or none for 0.
    static void Owe(Record& record, int code);
    // The state change itself: the record, its new change number, the file and
    // the window.
    int MoveState(Record& record, int state);
    // A new change number for the record; its stamp.
    void Bump(const Record& record);
    TaskStamp StampOf(const Record& record) const;
    // The window hears of a change; of a change of state with the task as the
    // change left it (TaskStateChange), so it tells every arrival apart however
    // late it reads the message.
    void PostChanged(const Record& record, int direction);
    void PostStateChanged(const Record& record, int direction);
    void PostCounts();
    int Requeue(Record& existing, const Record& incoming);
    int CreateFile();
    int LoadFile(platform::RecordFile& file, int64_t size);
    void LoadRecords(platform::RecordFile& file, int count, int32_t headerIndex);
    void Admit(Record& record);
    void Renumber(platform::RecordFile& file, std::vector<Record>& renumber, int32_t maxIndex, int32_t headerIndex);
    int WriteCarriedFile(const std::string& name, const std::vector<Record>& copies);
    bool MatchesCompressed(const Record& record, const FileTask& task, int groupIndex);

    std::map<int32_t, Record> m_taskMap;           // FileIndex -> record; owns them
    std::map<std::string, Record*> m_keyMap;       // task key -> record
    std::vector<Record*> m_taskList;               // records in file order
    std::map<int32_t, Record*> m_undoneMap;        // RecordIndex -> record in states 1-3
    // FileIndex -> the number of the task's last change of state. The numbers only
    // grow (a loaded or carried task gets one too), so no stamp read before a
    // change ever matches after it, whatever the state has come back to.
    std::map<int32_t, uint64_t> m_changes;
    uint64_t m_lastChange = 0;
    CriticalSectionLock m_lock;
    TaskWordLock m_wordLock;
    int32_t m_lastFileIndex = 1;
    uint8_t m_bInitialized = 0;
    uint8_t m_mode = TaskDirSend;
    uint8_t m_nameMode = 0;                        // chooses "send" or "recv"
    std::string m_sFileName;
    // The slot the next new record takes: the number of slots the file has (whole
    // or damaged) plus the tasks added since, so a new record never lands on one
    // that is already in use.
    int32_t m_nextRecordIndex = 0;
    Clock m_clock;
    FolderSource m_folder;
};

extern TaskArray g_sendTasks;
extern TaskArray g_recvTasks;
