#pragma once
// Whole-file CRC32 reads taken one after another on one thread of their own, in
// the order asked for. Fifty files read side by side on one disk are slower than
// the same fifty read in turn, and each of them would hold a thread meanwhile;
// here they wait in a queue, and each read can be called off by the key it was
// asked with, whether it still waits or already reads: a read called off tells
// its caller so (Cancelled), apart from a file that could not be read (Failed).
//
// The thread is started with the first read and waits for the next one once the
// queue is empty; the queue's end cancels what is left and waits for it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class FileCrc32;

class CrcReadQueue {
public:
    enum class Outcome { Read, Failed, Cancelled };
    struct Result {
        Outcome outcome = Outcome::Failed;
        uint32_t crc = 0;   // when Read
    };
    // Told once what came of a read: on the queue's thread, or on the thread that
    // called the read off while it waited (Cancel, StopAll), or on the asker's
    // when the queue takes no reads (stopped, or no thread to read on: then the
    // file is read there and then).
    using Done = std::function<void(const Result&)>;

    CrcReadQueue() = default;
    ~CrcReadQueue();
    CrcReadQueue(const CrcReadQueue&) = delete;
    CrcReadQueue& operator=(const CrcReadQueue&) = delete;

    // Queues the read of path's CRC32 behind the reads asked for before; key names
    // it for Cancel. calculator: a test's (which outlives the read), or null for
    // the standard one of the thread that reads (WholeFileCrc).
    void Read(int key, std::string path, FileCrc32* calculator, Done done);
    // Every read asked for with key, waiting or reading, is called off: it ends
    // Cancelled (a read that ends as it is called off counts as called off too).
    // False when there was none.
    bool Cancel(int key);
    // Every read waiting or reading is called off, and so is every read asked for
    // until let go again (stop false): at the exit nothing waits for a whole file.
    void StopAll(bool stop);

private:
    struct Request {
        int key = 0;
        std::string path;
        FileCrc32* calculator = nullptr;
        Done done;
    };

    void Run();
    static Result ReadNow(const Request& request, const std::atomic<bool>* cancelled);
    bool StartThread();   // m_lock held

    std::mutex m_lock;   // everything below
    std::condition_variable m_wake;
    std::deque<Request> m_waiting;
    bool m_reading = false;   // the thread reads the request of m_currentKey
    int m_currentKey = 0;
    std::atomic<bool> m_cancelCurrent{false};   // set under m_lock, read by the read
    bool m_stopped = false;
    bool m_ending = false;
    std::thread m_thread;
};
