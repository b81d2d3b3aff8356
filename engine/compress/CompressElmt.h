#pragma once
// One compression or decompression job: a plain record copied by value into the
// queue, out of it, and onto the heap for the worker that runs it.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/daytasks/FileTask.h"

class CTransferContext;

// Where a job comes from.
enum CompressOrigin : uint8_t { CompressOriginTask = 1, CompressOriginManual = 2 };
// What it does.
enum CompressKind : uint8_t { CompressKindCompress = 1, CompressKindDecompress = 2 };
// Its status; a task's CompressState follows it (1, 2, 4, 5).
enum CompressJobStatus : uint8_t {
    CompressJobNone = 0,
    CompressJobWaiting = 1,
    CompressJobRunning = 2,
    CompressJobStopped = 3,   // a name for the dialog; no operation sets it
    CompressJobDone = 4,
    CompressJobFailed = 5,
};

struct CCompressElmt {
    // A new job: from a task, compressing, no task, no paths, waiting for nothing,
    // last change now, no worker, running.
    CCompressElmt();

    uint8_t m_origin = CompressOriginTask;
    uint8_t m_kind = CompressKindCompress;
    // The task served (origin 1); all zero for manual jobs. Aligned so that its
    // 32-bit fields lie on their natural boundaries, as in a record of its own.
    alignas(8) FileTaskRecord m_task;
    std::string m_sInputPath;       // the file read, local form; the job's key in the queue
    std::string m_sOutputPath;      // the file written, local form
    // A received ".bz2" as its transfer wrote it, still open: what is unpacked and
    // published, whatever its name leads to by then. Null: opened by its name.
    std::shared_ptr<std::FILE> m_receivedFile;
    int32_t m_fileTime = 0;         // modification time given to the output on success
    uint8_t m_status = CompressJobNone;
    int32_t m_retryCount = 0;       // failed runs that were followed by a new run
    int32_t m_lastChange = 0;       // queuing and each change of status, retries or slot
    int32_t m_workerSlot = -1;      // 0..4 while a worker runs the job
    CTransferContext* m_pOwner = nullptr;
    // 1 run, 2 stop requested: written by a stopping thread while the worker reads
    // it, so only through ReadRunFlag/WriteRunFlag (FileCompressor.h).
    uint8_t m_runFlag = 1;

    // Both paths byte for byte equal.
    static bool HasSamePaths(const CCompressElmt& a, const CCompressElmt& b);
};

// Two tasks are the same job's task when CRC32, Length, time, SrcFilePath, SrcId,
// Flag, Date, SubDir, type and (unless ignoreDestId) DestID are equal.
bool SameCompressTask(const FileTask& a, const FileTask& b, bool ignoreDestId);
