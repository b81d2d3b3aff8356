// The read queue of whole-file CRC32s on real files: the reads go one after
// another on one thread, in the order asked; one read, waiting or under way
// (held at its first chunk), is called off alone and says so, apart from a file
// that cannot be read; the exit calls off every read, those asked for later too.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/crc/CrcReadQueue.h"
#include "support/TestSupport.h"
#include "tests/engine/GatedCrc.h"

namespace {

using Outcome = CrcReadQueue::Outcome;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang

uint32_t ZlibCrc(const std::string& content) {
    return static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

// What came of each read, by key, and on which thread.
class Outcomes {
public:
    CrcReadQueue::Done For(int key) {
        return [this, key](const CrcReadQueue::Result& result) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_results[key] = result;
            m_threads[key] = std::this_thread::get_id();
            m_changed.notify_all();
        };
    }
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWait), [&] { return m_results.size() >= n; });
    }
    bool Has(int key) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_results.count(key) > 0;
    }
    CrcReadQueue::Result Of(int key) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_results.at(key);
    }
    std::thread::id ThreadOf(int key) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_threads.at(key);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<int, CrcReadQueue::Result> m_results;
    std::map<int, std::thread::id> m_threads;
};

// Declared after a queue: whatever the test came to, the reads held go on before
// the queue's end waits for them.
struct LetThroughAtEnd {
    GatedCrc& gate;
    ~LetThroughAtEnd() { gate.LetAllThrough(); }
};

class CrcReadQueueTest : public ::testing::Test {
protected:
    // A file named by n with content n times over, 100 KiB: more than one chunk.
    std::string File(int n) {
        const std::string path = dir / ("f" + std::to_string(n));
        WriteFile(path, Content(n));
        return path;
    }
    static std::string Content(int n) { return std::string(100000, static_cast<char>('a' + n)); }

    TempDir dir;
    GatedCrc crc;
    Outcomes outcomes;
};

}  // namespace

// Five reads asked for at once: one thread reads them, one at a time, in the
// order asked, each with its file's CRC32.
TEST_F(CrcReadQueueTest, ReadsGoOneAfterAnotherOnOneThreadInTheOrderAsked) {
    CrcReadQueue queue;
    LetThroughAtEnd end{crc};
    std::vector<std::string> paths;
    for (int n = 0; n < 5; ++n) paths.push_back(File(n));
    crc.LetAllThrough();
    for (int n = 0; n < 5; ++n) queue.Read(n, paths[n], &crc, outcomes.For(n));
    ASSERT_TRUE(outcomes.WaitFor(5));

    EXPECT_EQ(crc.Files(), paths);
    EXPECT_EQ(crc.MostAtOnce(), 1) << "files were read side by side";
    const std::vector<std::thread::id> threads = crc.Threads();
    for (const std::thread::id& id : threads) EXPECT_EQ(id, threads[0]);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(outcomes.Of(n).outcome, Outcome::Read);
        EXPECT_EQ(outcomes.Of(n).crc, ZlibCrc(Content(n)));
    }
}

// The first read is held under way, two wait behind it. One of them, or the one
// under way, is called off: it alone ends Cancelled (one waiting, at once and
// never read), the others are read. A file that cannot be read ends Failed, apart
// from those called off; calling off a key with no read does nothing.
TEST_F(CrcReadQueueTest, OneReadWaitingOrUnderWayIsCalledOffAloneAndSaysSo) {
    struct Case {
        const char* what;
        int calledOff;     // key 0 reads (held), 1 and 2 wait
        bool found;
    };
    const Case cases[] = {
        {"the read under way", 0, true},
        {"a read waiting", 1, true},
        {"a key with no read", 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatedCrc gated;
        Outcomes seen;
        CrcReadQueue queue;
        LetThroughAtEnd end{gated};
        const std::string unreadable = dir / "missing";
        queue.Read(0, File(0), &gated, seen.For(0));
        queue.Read(1, File(1), &gated, seen.For(1));
        queue.Read(2, unreadable, &gated, seen.For(2));
        ASSERT_TRUE(gated.WaitBegun(1, kWait));

        EXPECT_EQ(queue.Cancel(c.calledOff), c.found);
        if (c.calledOff == 1) {
            EXPECT_TRUE(seen.Has(1)) << "a read waiting was not told at once";
        }
        gated.LetAllThrough();
        ASSERT_TRUE(seen.WaitFor(3));

        for (int key = 0; key < 2; ++key) {
            const CrcReadQueue::Result result = seen.Of(key);
            if (key == c.calledOff) {
                EXPECT_EQ(result.outcome, Outcome::Cancelled) << key;
                EXPECT_EQ(result.crc, 0u);
            } else {
                EXPECT_EQ(result.outcome, Outcome::Read) << key;
                EXPECT_EQ(result.crc, ZlibCrc(Content(key)));
            }
        }
        EXPECT_EQ(seen.Of(2).outcome, Outcome::Failed);
        const std::vector<std::string> read = gated.Files();
        EXPECT_EQ(std::count(read.begin(), read.end(), dir / "f1"), c.calledOff == 1 ? 0 : 1);
    }
}

// At the exit every read is called off, the one under way and those waiting, and
// so is a read asked for after; once let go again the queue reads as before.
TEST_F(CrcReadQueueTest, StoppingCallsOffEveryReadAndThoseAskedForUntilLetGo) {
    CrcReadQueue queue;
    LetThroughAtEnd end{crc};
    queue.Read(0, File(0), &crc, outcomes.For(0));
    queue.Read(1, File(1), &crc, outcomes.For(1));
    ASSERT_TRUE(crc.WaitBegun(1, kWait));

    queue.StopAll(true);
    EXPECT_TRUE(outcomes.Has(1)) << "a read waiting was not told at once";
    queue.Read(2, File(2), &crc, outcomes.For(2));
    EXPECT_TRUE(outcomes.Has(2)) << "a read asked for while stopped was queued";
    EXPECT_EQ(outcomes.ThreadOf(2), std::this_thread::get_id());
    crc.LetAllThrough();
    ASSERT_TRUE(outcomes.WaitFor(3));
    for (int key = 0; key < 3; ++key) EXPECT_EQ(outcomes.Of(key).outcome, Outcome::Cancelled) << key;
    EXPECT_EQ(crc.Files().size(), 1u) << "a read called off while waiting was read";

    queue.StopAll(false);
    queue.Read(3, File(3), &crc, outcomes.For(3));
    ASSERT_TRUE(outcomes.WaitFor(4));
    EXPECT_EQ(outcomes.Of(3).outcome, Outcome::Read);
    EXPECT_EQ(outcomes.Of(3).crc, ZlibCrc(Content(3)));
}

// With no calculator given, the queue's thread reads with its own standard one:
// each file's CRC32, or Failed for one that cannot be read.
TEST_F(CrcReadQueueTest, AReadWithNoCalculatorUsesTheStandardOneOnTheQueuesThread) {
    CrcReadQueue queue;
    queue.Read(0, File(0), nullptr, outcomes.For(0));
    queue.Read(1, dir / "missing", nullptr, outcomes.For(1));
    ASSERT_TRUE(outcomes.WaitFor(2));

    EXPECT_EQ(outcomes.Of(0).outcome, Outcome::Read);
    EXPECT_EQ(outcomes.Of(0).crc, ZlibCrc(Content(0)));
    EXPECT_EQ(outcomes.Of(1).outcome, Outcome::Failed);
    EXPECT_NE(outcomes.ThreadOf(0), std::this_thread::get_id());
}
