#pragma once
// One active transfer in a file queue: the task's record plus the state of the
// running transfer. The queue owns the file handle and the buffer slot; an entry
// copied out of the queue is a snapshot and owns nothing.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskStamp.h"
#include "engine/send/DeflateGate.h"

struct FileQueueEntry {
    FileTaskRecord record;       // a copy of the task's record
    std::string localPath;       // receive: the temporary file being written (local form)
    std::FILE* file = nullptr;   // the open file of the task, or none
    char* buffer = nullptr;      // the transfer buffer held (belongs to the queue)
    uint32_t doneOffset = 0;     // send: next file offset to pack; receive: bytes written
    int32_t slot = -1;           // buffer slot held; -1 = none
    uint32_t readPos = 0;        // send: next byte of the buffer to send
    uint32_t buffered = 0;       // send: bytes held from the buffer's start; receive: gathered in fillPiece
    uint8_t fillPiece = 0;       // receive, writing behind: the part of the slot gathering bytes
    uint8_t piecesOut = 0;       // receive: pieces handed to the queue's writer, not yet collected
    uint32_t writing = 0;        // receive: their bytes, not yet in doneOffset
    uint32_t crc = 0;            // receive: CRC32 of the bytes written, when crcWhole
    uint8_t crcWhole = 0;        // receive: they are all the file's bytes, from its start
    uint8_t lastPacket = 0;      // receive: the packet flagged last has arrived
    uint8_t started = 0;         // receive: a block of the transfer's own stream was taken
    int writeError = 0;          // receive: the system's error number of the first failed write
    uint32_t sampleTick;         // tick count when the current speed sample began
    uint32_t activityTick;       // tick count of the transfer's start or its last block
    int32_t sampleBytes = 0;     // bytes moved since sampleTick
    std::shared_ptr<SendTransferState> sendState;   // send: made by AddTask
    // The task's stamp the transfer stands on: the one its request read the task
    // with while the entry is pending, the one its claim left once it is active.
    // The claim is the request's move of the task to transferring, made from that
    // read; every later move of the transfer's own is made from the stamp it left.
    TaskStamp claim;

    // The record starts all zeros (State, Direction and RecordIndex 0): callers
    // copy the task's record in before handing the entry to a queue.
    FileQueueEntry();
};
