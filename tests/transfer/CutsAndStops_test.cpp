// What the relaying hub does so that nothing waits on a cut or streams to a
// receiver that no longer wants the file: A1 (this process's harness station, its
// clock driven) sends to B2 (the program harness_station). An upload cut at its
// last block is finished when A1 logs on again, long before its re-announcement
// 900 s on; B2's final word lost on its way to A1 is given again; B2's stop ends
// the hub's stream of that file; A1's stop before the delivery ends the delivery.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/taskchanges/UserTaskCommands.h"
#include "engine/wire/FileTaskPackets.h"
#include "support/TestSupport.h"
#include "transfer/ProgramReceiverFixture.h"

using testing_support::ReadFile;
using testing_support::WaitUntil;
using transfer_test::kWait;
using transfer_test::RandomBytes;

namespace {

// A1's clock: the real time, moved on command.
std::atomic<time_t> g_shift{0};
time_t ShiftedNow() { return time(nullptr) + g_shift; }

class CutsAndStops : public transfer_test::ProgramReceiverFixture {
protected:
    void SetUp() override {
        g_shift = 0;
        ProgramReceiverFixture::SetUp();
    }

    void TearDown() override {
        ProgramReceiverFixture::TearDown();
        SetStationClock(&CTransferContext::SystemClock);
        g_shift = 0;
    }

    // A1 in this process, logged on, its clock in place before its threads and task
    // databases read it: its scan takes what lies in its send folder.
    void StartA() {
        SetStationClock(&ShiftedNow);
        ProgramReceiverFixture::StartA();
    }

    // A1 sends a file that the hub holds back once it has queued this many bytes
    // of it for B2: the bytes the hub has sent to receivers by then.
    uint64_t SendHeldBack(const std::string& name, const std::string& data, uint64_t bytes) {
        m_relay->PauseReceiverAfter(bytes);
        Drop("a/out", name, data);
        if (!m_a) StartA();
        EXPECT_TRUE(m_relay->WaitFor([&] { return m_relay->Paused(); }, kWait));
        return m_relay->BytesOut();
    }

    // A1 logs on again after its link was cut (the count-th cut).
    void ReconnectA(size_t cuts) {
        ASSERT_TRUE(m_a->Window().WaitForCount(UM_LINK_CLOSED, cuts, kWait));
        m_a->Connect();
        ASSERT_TRUE(m_a->WaitLoggedOn(kWait));
    }
};

// The hub loses A1's last block with the link: A1 sent every block and counts the
// file at the hub, which holds all but the last. At A1's next logon the hub asks
// for the rest, and the file goes on to B2 and back to A1 as delivered.
TEST_F(CutsAndStops, UploadCutAtItsLastBlockEndsWhenTheSenderLogsOnAgain) {
    const std::string data = RandomBytes(1u << 20, 40);
    const std::string wire = WirePath("a/out", "tail.bin");
    StartB();
    m_relay->CutSenderAtLastBlock();
    Drop("a/out", "tail.bin", data);
    StartA();

    ASSERT_TRUE(m_a->Window().WaitForCount(UM_LINK_CLOSED, 1, kWait));
    ASSERT_TRUE(WaitUntil([&] { return SendTask(wire).State == TaskAtHub; }, kWait));
    ASSERT_FALSE(m_relay->Holds(wire));
    ReconnectA(1);

    // A1's clock stays where it is, far from the re-announcement.
    ASSERT_TRUE(m_relay->WaitForStatus("B2", wire, 2, kWait));
    EXPECT_TRUE(ReadFile(m_root / "b/in/tail.bin") == data);
    EXPECT_TRUE(WaitUntil([&] { return SendTask(wire).State == TaskDone; }, kWait));
    EXPECT_EQ(m_relay->BytesIn(), data.size()) << "the rest only, after what the hub held";
}

// B2's "delivered" is lost on its way to A1, whose task waits at the hub: with a
// cut, A1 hears it at its next logon; with the link up, in answer to its
// re-announcement once 900 s have passed on its clock. A1 answers it (3) and is
// done.
TEST_F(CutsAndStops, FinalStatusLostOnItsWayIsGivenAgain) {
    StartB();
    StartA();
    struct Case {
        std::string name;
        bool cut;
    };
    const std::vector<Case> cases = {{"cut.bin", true}, {"quiet.bin", false}};
    size_t cuts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wire = WirePath("a/out", c.name);
        m_relay->LoseNextSenderStatus(c.cut);
        Drop("a/out", c.name, RandomBytes(200000, 41));
        ASSERT_TRUE(m_relay->WaitForStatus("B2", wire, 2, kWait));
        // The hub's "at the hub" is the last A1 heard of the file (its record holds
        // the status, set with the time the re-announcement counts from).
        ASSERT_TRUE(WaitUntil([&] { return SendTask(wire).StatusCode == StatusAtHub; }, kWait));
        ASSERT_EQ(SendTask(wire).State, TaskAtHub);
        if (c.cut) ReconnectA(++cuts);
        else g_shift += 900;

        ASSERT_TRUE(WaitUntil([&] { return SendTask(wire).State == TaskDone; }, kWait));
        EXPECT_TRUE(m_relay->WaitForStatus("A1", wire, 3, kWait));
        EXPECT_EQ(SendTask(wire).StatusCode, StatusDelivered);
    }
}

// B2's user stops a file the hub is streaming to it: B2 tells the hub 18, and the
// hub sends nothing more of that file, though it goes on with the next.
TEST_F(CutsAndStops, ReceiversStopEndsTheStream) {
    const std::string big = RandomBytes(16u << 20, 42);
    const std::string small = RandomBytes(50000, 43);
    const std::string wire = WirePath("a/out", "stopped.bin");
    StartB();
    const uint64_t sent = SendHeldBack("stopped.bin", big, 2u << 20);
    ASSERT_EQ(m_relay->Streams("B2"), 1u);

    ASSERT_EQ(AskB("stop-recv stopped.bin", "stop-recv"), "sent");
    ASSERT_TRUE(m_relay->WaitForStatus("B2", wire, 18, kWait));
    EXPECT_EQ(m_relay->Streams("B2"), 0u);
    m_relay->Continue();

    // The next file comes behind whatever the hub had queued: once B2 has it, the
    // hub has sent of the first no more than it had when B2 stopped it.
    Drop("a/out", "next.bin", small);
    ASSERT_TRUE(m_relay->WaitForStatus("B2", WirePath("a/out", "next.bin"), 2, kWait));
    EXPECT_EQ(m_relay->BytesOut(), sent + small.size());
    EXPECT_EQ(AskB("recv-task stopped.bin", "recv-task").substr(0, 2), "6 ") << "B2's task stopped";
    EXPECT_TRUE(WaitUntil([&] { return SendTask(wire).State == TaskStopped; }, kWait)) << "A1 heard the stop";
}

// A1's user stops a file the hub holds whole while the hub holds its stream to B2
// back: the delivery ends there. B2 is told 18 and its task stops without the
// file; what B2 says of it never reaches A1, whose task stays stopped; and the
// hub has let the file go: B2's restart of its task is told 18 again, and none of
// the file follows.
TEST_F(CutsAndStops, SendersStopBeforeTheDeliveryEndsIt) {
    const std::string big = RandomBytes(8u << 20, 45);
    const std::string small = RandomBytes(50000, 46);
    const std::string wire = WirePath("a/out", "withdrawn.bin");
    const std::string next = WirePath("a/out", "next.bin");
    StartB();
    const uint64_t sent = SendHeldBack("withdrawn.bin", big, 2u << 20);
    ASSERT_TRUE(WaitUntil([&] { return SendTask(wire).State == TaskAtHub; }, kWait));

    UserTaskCommands(MailboxOutbox, {SendTask(wire).FileIndex}, [](int) { return ""; }).Stop();
    ASSERT_TRUE(m_relay->WaitForStatus("A1", wire, 18, kWait));
    EXPECT_FALSE(m_relay->Holds(wire));
    m_relay->Continue();
    // B2's word on the file: its answer to the hub's 18, or, had the hub gone on,
    // its "delivered".
    ASSERT_TRUE(m_relay->WaitFor([&] { return !StatusesFromB(wire).empty(); }, kWait));
    EXPECT_EQ(StatusesFromB(wire), std::vector<int>{4});
    EXPECT_EQ(AskB("recv-task withdrawn.bin", "recv-task"), "6 18") << "B2's task stopped by the hub's 18";

    // What B2 says of the next file reaches A1 after anything it said of the first.
    Drop("a/out", "next.bin", small);
    ASSERT_TRUE(m_relay->WaitForStatus("A1", next, 3, kWait));
    EXPECT_EQ(SendTask(wire).State, TaskStopped) << "A1's task stays stopped";

    ASSERT_EQ(AskB("restart-recv withdrawn.bin", "restart-recv"), "sent");
    ASSERT_TRUE(m_relay->WaitFor([&] { return StatusesFromB(wire).size() == 3; }, kWait));
    EXPECT_EQ(StatusesFromB(wire), std::vector<int>({4, 1, 4})) << "B2's 1 told 18, which it answers";
    EXPECT_EQ(m_relay->BytesOut(), sent + small.size()) << "nothing more of the stopped file";
    EXPECT_FALSE(platform::PathExists(m_root / "b/in/withdrawn.bin"));
    EXPECT_EQ(SendTask(wire).State, TaskStopped);
}

// A block left out on its way makes B2 drop the transfer and tell the hub 1 (the
// file waits for it again): the hub ends that stream and offers the file anew, and
// B2 asks for the rest from what its partial file holds.
TEST_F(CutsAndStops, ReceiversDroppedTransferEndsTheStream) {
    const std::string big = RandomBytes(16u << 20, 44);
    const std::string wire = WirePath("a/out", "dropped.bin");
    StartB();
    // Held back right after the first block out of place, so B2 has it for sure.
    m_relay->SkipBlockAfter(1u << 20);
    const uint64_t sent = SendHeldBack("dropped.bin", big, (1u << 20) + testhub::kBlockBytes);

    ASSERT_TRUE(m_relay->WaitForStatus("B2", wire, 1, kWait));
    EXPECT_EQ(m_relay->Streams("B2"), 0u);
    m_relay->Continue();

    ASSERT_TRUE(m_relay->WaitForStatus("B2", wire, 2, kWait));
    EXPECT_TRUE(ReadFile(m_root / "b/in/dropped.bin") == big);
    const uint32_t resumedAt = RequestsFromB().back();
    EXPECT_GT(resumedAt, 0u);
    EXPECT_EQ(m_relay->BytesOut(), sent + big.size() - resumedAt) << "the dropped stream went no further";
}

}  // namespace
