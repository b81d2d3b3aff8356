#pragma once
// A thread that makes the pages of files being uploaded a little ahead of their
// writers (FileBytes::MakeRoom), so that the first touch of each fresh page falls
// on it rather than on the session handlers that copy the blocks in. A file's
// room ahead is bounded: its memory is what arrived and a few megabytes more.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "hub/FileBytes.h"

namespace testhub {

class FileRoom {
public:
    FileRoom();
    ~FileRoom();
    FileRoom(const FileRoom&) = delete;
    FileRoom& operator=(const FileRoom&) = delete;

    // The writer, after a write: room is made when little is left ahead of it.
    void Follow(const std::shared_ptr<FileBytes>& bytes);

private:
    void Run();

    std::mutex m_lock;   // everything below
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<FileBytes>> m_asked;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace testhub
