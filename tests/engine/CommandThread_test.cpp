// The command thread: jobs one at a time, in the order posted, on a thread of
// their own; the jobs queued when it is told to stop still run, later ones are
// refused.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "engine/CommandThread.h"
#include "engine/TransferContext.h"
#include "support/TestSupport.h"

namespace {

using testing_support::WaitUntil;

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang

// A gate a job waits at until the test opens it.
using Gate = testing_support::Signal;

class CommandThreadTest : public ::testing::Test {
protected:
    CommandThreadTest() { context.m_running.Set(1); }
    ~CommandThreadTest() override { context.m_running.Set(0); }

    // A job that notes its number and its thread.
    CommandThread::Job Note(int number) {
        return [this, number] {
            std::lock_guard<std::mutex> guard(lock);
            ran.push_back(number);
            threads.push_back(std::this_thread::get_id());
        };
    }
    std::vector<int> Ran() {
        std::lock_guard<std::mutex> guard(lock);
        return ran;
    }

    CTransferContext context;
    std::mutex lock;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
};

}  // namespace

// The first job is held: the ones behind it wait, and all run in the order
// posted once it is let go, each on the command thread.
TEST_F(CommandThreadTest, JobsRunOneAtATimeInTheOrderPosted) {
    CommandThread commands(&context);
    ASSERT_EQ(commands.Start(), 0);
    Gate gate;
    bool started = false;
    EXPECT_EQ(commands.Post([&] {
        {
            std::lock_guard<std::mutex> guard(lock);
            started = true;
        }
        gate.Wait(kWait);
    }), 1u);
    std::vector<uint64_t> numbers;
    for (int i = 1; i <= 5; ++i) numbers.push_back(commands.Post(Note(i)));
    EXPECT_EQ(numbers, std::vector<uint64_t>({2, 3, 4, 5, 6}));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(lock);
        return started;
    }, kWait));
    EXPECT_TRUE(Ran().empty()) << "a job ran while the one before it was held";
    EXPECT_FALSE(commands.HasRun(1));
    EXPECT_EQ(commands.Posted(), 6u);
    EXPECT_EQ(commands.Done(), 0u);

    gate.Set();
    ASSERT_TRUE(WaitUntil([&] { return commands.Done() == commands.Posted(); }, kWait));
    EXPECT_EQ(Ran(), std::vector<int>({1, 2, 3, 4, 5}));
    EXPECT_TRUE(commands.HasRun(6));
    EXPECT_TRUE(commands.HasRun(0));
    for (const auto& id : threads) {
        EXPECT_EQ(id, commands.Id());
        EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_EQ(commands.Post({}), 0u) << "an empty job was taken";
}

// Told to stop, by Finish or by the engine's running flag, the thread runs what
// was queued before it ends (a stop given just before the exit), and refuses
// what comes after.
TEST_F(CommandThreadTest, JobsQueuedBeforeTheEndStillRunAndLaterOnesAreRefused) {
    for (const bool byFinish : {true, false}) {
        SCOPED_TRACE(byFinish ? "Finish" : "the running flag");
        context.m_running.Set(1);
        ran.clear();
        CommandThread commands(&context);
        ASSERT_EQ(commands.Start(), 0);
        Gate gate;
        commands.Post([&] { gate.Wait(kWait); });
        commands.Post(Note(1));
        commands.Post(Note(2));
        if (byFinish) commands.Finish();
        else context.m_running.Set(0);
        gate.Set();
        commands.Join();   // ends by itself
        EXPECT_EQ(Ran(), std::vector<int>({1, 2}));
        EXPECT_EQ(commands.Post(Note(3)), 0u);
        EXPECT_EQ(commands.Done(), 3u);
        EXPECT_EQ(Ran(), std::vector<int>({1, 2}));
    }
}

// A job hands a read to a reader of its own (here the test's thread) and defers
// what it does with the result: while the read is held, a job on another task
// and a job on no task run, a job on the read's task waits, and so does a later
// job that shares a task with the waiting one. Once the reader resumes the part,
// it runs on the command thread, then the jobs that waited, in their order; the
// first job counts as run only then.
TEST_F(CommandThreadTest, ADeferredPartHoldsOnlyTheJobsOnItsTasks) {
    using Tasks = CommandThread::Tasks;
    const CommandThread::TaskRef a{1, 10}, b{1, 11}, c{2, 10};
    CommandThread commands(&context);
    ASSERT_EQ(commands.Start(), 0);
    Gate readHeld, readRelease;
    std::thread reader;
    const uint64_t first = commands.Post([&] {
        CommandThread::Job resume = CommandThread::Current()->Defer({a}, Note(1));
        reader = std::thread([&, resume] {
            readHeld.Set();
            readRelease.Wait(kWait);
            resume();
        });
    }, Tasks{a});
    ASSERT_TRUE(readHeld.Wait(kWait));
    commands.Post(Note(2), Tasks{a});      // the read's task: waits
    commands.Post(Note(3), Tasks{b, a});   // shares a with the one waiting: waits
    commands.Post(Note(4), Tasks{b});      // shares b with the one waiting: waits
    commands.Post(Note(5), Tasks{c});      // another task: runs
    commands.Post(Note(6));                // no task: runs
    ASSERT_TRUE(WaitUntil([&] { return Ran().size() == 2; }, kWait));
    EXPECT_EQ(Ran(), std::vector<int>({5, 6}));
    EXPECT_FALSE(commands.HasRun(first)) << "the job counted as run while its read was out";
    EXPECT_LT(commands.Done(), commands.Posted());

    readRelease.Set();
    reader.join();
    ASSERT_TRUE(WaitUntil([&] { return commands.Done() == commands.Posted(); }, kWait));
    EXPECT_EQ(Ran(), std::vector<int>({5, 6, 1, 2, 3, 4}));
    EXPECT_TRUE(commands.HasRun(first));
    for (const auto& id : threads) EXPECT_EQ(id, commands.Id());
}

// A job posted to go ahead of reads (a stop) runs through the hold of a read on
// its task, while the deferred part still waits; it keeps its place behind a job
// on its task that waits before it, and a later job on the task still waits.
TEST_F(CommandThreadTest, AJobPostedToGoAheadRunsThroughAReadsHoldButNotPastAJobWaitingBeforeIt) {
    using Tasks = CommandThread::Tasks;
    using Reads = CommandThread::Reads;
    const CommandThread::TaskRef a{1, 10}, b{1, 11};
    CommandThread commands(&context);
    ASSERT_EQ(commands.Start(), 0);
    CommandThread::Job resumeA, resumeB;
    Gate deferred;
    commands.Post([&] { resumeA = CommandThread::Current()->Defer({a}, Note(1)); }, Tasks{a});
    commands.Post([&] {
        resumeB = CommandThread::Current()->Defer({b}, Note(2));
        deferred.Set();
    }, Tasks{b});
    ASSERT_TRUE(deferred.Wait(kWait));
    commands.Post(Note(3), Tasks{a}, Reads::GoAhead);   // through a's hold
    commands.Post(Note(4), Tasks{a});                   // waits for a's part
    commands.Post(Note(5), Tasks{b});                   // waits for b's part
    commands.Post(Note(6), Tasks{b}, Reads::GoAhead);   // behind 5, which waits
    commands.Post(Note(7));                             // runs after whatever of these may
    ASSERT_TRUE(WaitUntil([&] { return Ran().size() >= 2; }, kWait));
    EXPECT_EQ(Ran(), std::vector<int>({3, 7})) << "the job that goes ahead waited for the read, or passed 5";

    resumeA();
    resumeA();   // a second call finds the part gone
    ASSERT_TRUE(WaitUntil([&] { return Ran().size() == 4; }, kWait));
    resumeB();
    ASSERT_TRUE(WaitUntil([&] { return commands.Done() == commands.Posted(); }, kWait));
    EXPECT_EQ(Ran(), std::vector<int>({3, 7, 1, 4, 2, 5, 6}));
}

// Finish while a part is owed: the thread ends only after the part and the jobs
// that waited for it have run.
TEST_F(CommandThreadTest, TheEndWaitsForAPartOwedAndWhatWaitsForIt) {
    const CommandThread::TaskRef a{1, 10};
    CommandThread commands(&context);
    ASSERT_EQ(commands.Start(), 0);
    Gate deferred;
    CommandThread::Job resume;
    commands.Post([&] {
        resume = CommandThread::Current()->Defer({a}, Note(1));
        deferred.Set();
    }, {a});
    ASSERT_TRUE(deferred.Wait(kWait));
    commands.Post(Note(2), {a});
    commands.Finish();
    std::thread reader([&] { resume(); });
    commands.Join();
    reader.join();
    EXPECT_EQ(Ran(), std::vector<int>({1, 2}));
    EXPECT_EQ(commands.Done(), commands.Posted());
}
