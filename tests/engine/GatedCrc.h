#pragma once
// A CRC-32 calculator that holds every read at its first chunk until the test
// lets that read through (reads are let through by the order they began), and
// notes each read: its file, its thread, and how many read at once. The seam
// where the reads of a queue meet the threads that queue or call them off.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/crc/FileCrc32.h"
#include "support/TestSupport.h"

class GatedCrc : public FileCrc32 {
public:
    // The reads begun before the n-th (counted from 1) may go on; LetAllThrough
    // lets every read go on, those to come too.
    void LetThrough(size_t n) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_through = std::max(m_through, n);
        m_changed.notify_all();
    }
    void LetAllThrough() { LetThrough(SIZE_MAX); }
    // Waits until n reads have begun (they wait at their first chunk unless let
    // through); false after timeoutMs.
    bool WaitBegun(size_t n, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_files.size() >= n; });
    }
    std::vector<std::string> Files() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_files;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_threads;
    }
    // The most reads that had begun and not yet reached their file's end at once.
    int MostAtOnce() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_mostAtOnce;
    }

protected:
    long ReadChunk(int fd, unsigned char* buffer, size_t size) override {
        if (::lseek(fd, 0, SEEK_CUR) == 0) Begin(fd);
        const long n = FileCrc32::ReadChunk(fd, buffer, size);
        if (n <= 0) {
            std::lock_guard<std::mutex> guard(m_lock);
            --m_atOnce;
        }
        return n;
    }

private:
    void Begin(int fd) {
        char link[PATH_MAX] = {};
        const std::string fdPath = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(fdPath.c_str(), link, sizeof link - 1);
        std::unique_lock<std::mutex> lock(m_lock);
        const size_t mine = m_files.size();
        m_files.push_back(length > 0 ? std::string(link, static_cast<size_t>(length)) : std::string());
        m_threads.push_back(std::this_thread::get_id());
        m_mostAtOnce = std::max(m_mostAtOnce, ++m_atOnce);
        m_changed.notify_all();
        // Held until let through; the fallback only keeps a broken test from hanging.
        m_changed.wait_for(lock, std::chrono::milliseconds(testing_support::kResultWaitMs),
                           [&] { return m_through > mine; });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_files;
    std::vector<std::thread::id> m_threads;
    size_t m_through = 0;
    int m_atOnce = 0;
    int m_mostAtOnce = 0;
};
