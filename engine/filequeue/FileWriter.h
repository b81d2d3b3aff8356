#pragma once
// Writes pieces of received files on a thread of its own. On a fast link, copying
// a piece into the system's file cache costs as much as everything else the data
// thread does with its blocks; written here, it overlaps with the next pieces'
// blocks instead of holding them up; so does the CRC32 of a received file, which
// the writer takes of each piece it is given. The receive queue hands over pieces of a
// buffer slot in file order and gathers the next ones in other parts of the slot
// meanwhile; a piece's bytes stay untouched until it is collected.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/TestSeam.h"

// One write of a received file: length bytes at offset, then the file's time set
// to the task's (a partial file with the task's time is resumed from its size).
// Both go to the open file itself: its name may lead elsewhere by now.
struct FilePiece {
    std::FILE* file = nullptr;
    uint64_t offset = 0;
    const char* data = nullptr;
    uint32_t length = 0;
    std::string localPath;   // the file's name, for the failure lines
    std::string logName;     // the task's source path, for the failure lines
    int32_t time = 0;
    bool takeCrc = false;    // the writer also takes the piece's CRC32 (its own, from 0)
};

// Writes the piece where the caller stands. 0; -1 after the level-1 line of a
// seek or write that failed (the bytes do not count as written); -2 after the
// level-1 line when the bytes were written but the time could not be set or the
// file has no name left (ENOENT: deleted, or removed with its folder). On a
// failure sysError, when given, receives the system's error number. The level-3
// line of a failure is the caller's, one for the transfer it ends.
int WriteFilePiece(const FilePiece& piece, int* sysError = nullptr);

// Test seam: called with each piece once its bytes are in the file and before the
// file's time is set, on the thread that writes it, so a test can stop or kill
// the station at that very moment.
extern platform::TestSeam<const FilePiece&> g_pieceWrittenSeam;

class FileWriter {
public:
    FileWriter();
    // Writes the pieces still queued, then ends the thread.
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Queues a piece of a slot behind the slot's earlier ones. Once one of them
    // failed, the later ones are not written either (they would leave a hole in
    // the file, or go into a file that is no longer there): they fail with -1
    // until the slot's pieces have all been collected.
    void Start(int slot, FilePiece piece);
    // Waits for the slot's oldest piece: WriteFilePiece's result, the bytes it was
    // given, when it asked for it their CRC32, and the system's error number of a
    // failure (0 for a piece not written after an earlier one failed). 0 and no
    // bytes when none is in flight.
    int Collect(int slot, uint32_t& length, uint32_t& crc, int& sysError);

private:
    struct Done {
        int result;
        uint32_t length;
        uint32_t crc;
        int sysError;
    };
    void Run();
    bool Pending(int slot) const;

    std::mutex m_lock;
    std::condition_variable m_queued;
    std::condition_variable m_written;
    std::deque<std::pair<int, FilePiece>> m_pieces;
    std::map<int, std::deque<Done>> m_done;   // per slot, in the order written
    std::set<int> m_failed;                   // slots whose later pieces are not written
    int m_writing = -1;                       // slot whose piece is being written
    bool m_stop = false;
    std::thread m_thread;
};
