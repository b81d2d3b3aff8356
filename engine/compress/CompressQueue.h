#pragma once
// The queue of compression and decompression jobs, shared by the send and receive
// sides, the manual compress dialog and the workers. Jobs are found by their input
// path (byte for byte) or by their task; every operation holds the queue's lock
// for its whole run. Taken after the engine's worker-table lock, never before it.
#include <ctime>
#include <string>
#include <vector>

#include "engine/Lock.h"
#include "engine/compress/CompressElmt.h"

class CCompressQueue {
public:
    // A job that waits or runs longer than this unchanged is swept out.
    static constexpr time_t kStaleSeconds = 21600;

    CCompressQueue();
    CCompressQueue(const CCompressQueue&) = delete;
    CCompressQueue& operator=(const CCompressQueue&) = delete;

    // Appends a copy stamped now, unless a job with the same paths is queued; 0.
    int AddCompressTask(const CCompressElmt& job);
    int GetCount();
    // A copy of the job at index; -1 (logged) out of range.
    int GetElmt(int index, CCompressElmt& out);
    // A copy of the n-th job (from 0) of manual origin; -1 (not logged) if none.
    int GetManualElmt(int n, CCompressElmt& out);
    bool Contains(const std::string& inputPath);
    // A job of task origin holds this task (DestID not compared).
    bool HasTask(const FileTask& task);

    // Setters stamp the last change; -1 (logged) when no job matches.
    int SetStatus(const std::string& inputPath, int status);
    int SetStatusByTask(const FileTask& task, int status);
    int SetRetryCount(const std::string& inputPath, int count);
    int SetWorkerSlot(const std::string& inputPath, int slot);

    // Removes the first job of that input path; -1 (logged) when there is none.
    int Remove(const std::string& inputPath);
    // Removes the first job matching this one: by task for task origin, by input
    // path for manual jobs; 0 (a miss is logged).
    int RemoveElmt(const CCompressElmt& job);
    int RemoveManualElmts();
    // Removes every job unchanged for more than kStaleSeconds and logs the counts; 0.
    int SweepTimedOut();

    // The clock for "now" (tests move it).
    using Clock = time_t (*)();
    void SetClock(Clock clock);
    time_t Now();

private:
    CCompressElmt* FindByPath(const std::string& inputPath);
    CCompressElmt* FindByTask(const FileTask& task);
    int LookupFailed(int index);
    void Stamp(CCompressElmt& job);

    std::vector<CCompressElmt> m_elmts;   // in queuing order
    CriticalSectionLock m_lock;
    Clock m_clock;
};

extern CCompressQueue g_compressQueue;
