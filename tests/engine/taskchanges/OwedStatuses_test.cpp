// The statuses user commands owe the hub: sent at once while registered, kept
// while not, owed again when the link drops them unwritten, sent in the order
// given after the log-on, kept across a restart of the program, and a received
// file deleted only once the restart's word is written and only while it is
// still the file that was there.
#include <gtest/gtest.h>

#include <mutex>

#include "engine/Utils.h"
#include "engine/taskchanges/OwedStatuses.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/MainLogCapture.h"

using namespace engine_test;

namespace {

// A link that writes only when told and may drop what it holds, as a socket does.
class TicketLink : public PacketSink {
public:
    bool SendPacketBytes(const void* packet, int length) override {
        LinkTicket ticket;
        return SendPacketBytesTicketed(packet, length, ticket);
    }
    bool SendPacketBytesTicketed(const void* packet, int length, LinkTicket& ticket) override {
        std::lock_guard<std::mutex> guard(m_lock);
        Bytes plain(kPacketBufferSize);
        if (CTransferContext::CheckPacket(packet, length, plain.data(), static_cast<int>(plain.size())) != 0) return false;
        plain.resize(kPacketHeaderSize + ReadPacketHeader(plain.data()).sentLength);
        m_queued.push_back(plain);
        ticket = LinkTicket{m_epoch, m_queued.size()};
        return true;
    }
    LinkTicketState TicketState(const LinkTicket& ticket) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (ticket.epoch != m_epoch) return LinkTicketState::Lost;
        return ticket.end <= m_written.size() ? LinkTicketState::Written : LinkTicketState::Pending;
    }
    // Everything queued goes out.
    void Write() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_written = m_queued;
    }
    // The connection ends with what it still holds.
    void Drop() {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_epoch;
        m_queued.clear();
        m_written.clear();
        m_writtenBefore.clear();
    }
    // The status codes written so far on this connection, with the task's file name.
    std::vector<std::pair<std::string, int>> Written() {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::pair<std::string, int>> out;
        for (const Bytes& p : m_written) {
            FileTask t;
            memcpy(&t, p.data() + kPacketHeaderSize, sizeof t);
            out.emplace_back(ExtractFileName(t.GetSrcFilePath()), p[485]);
        }
        return out;
    }
    size_t Queued() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_queued.size();
    }

private:
    std::mutex m_lock;
    uint64_t m_epoch = 1;
    std::vector<Bytes> m_queued;
    std::vector<Bytes> m_written;
    std::vector<Bytes> m_writtenBefore;
};

std::string ProgramDirOfEngine() { return g_context.Layout().ProgramDir(); }

class OwedStatusesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_context.SetPacketSink(&ticketLink);
        g_owedStatuses.Load();
    }
    void TearDown() override {
        g_owedStatuses.Clear();
        EngineTest::TearDown();
    }
    // A task with a source named name, in its database.
    FileTaskRecord Named(int n, int direction, int state, const std::string& name) {
        FileTaskRecord r = Stored(n, direction, state);
        EXPECT_TRUE(r.FileTask.SetSrcFilePath("/out/" + name));
        return r;
    }
    TicketLink ticketLink;
};

using Said = std::vector<std::pair<std::string, int>>;

TEST_F(OwedStatusesTest, WhatIsOwedOfflineGoesOutInOrderAfterTheLogOnAndWhatTheLinkDroppedGoesAgain) {
    MainLogCapture log;
    const FileTaskRecord a = Named(1, TaskDirSend, TaskStopped, "a.txt");
    const FileTaskRecord b = Named(2, TaskDirRecv, TaskStopped, "b.txt");

    g_context.m_registered = 0;
    g_owedStatuses.Owe(a, StatusTerminated, false);
    g_owedStatuses.Owe(b, StatusTerminated, false);
    g_owedStatuses.Owe(b, StatusAtHub, false);
    g_owedStatuses.Settle();
    EXPECT_EQ(ticketLink.Queued(), 0u) << "nothing goes on a link the station is not registered on";
    EXPECT_EQ(g_owedStatuses.OwedCode(TaskDirRecv, b.FileIndex), StatusAtHub);
    EXPECT_EQ(log.Matching("未登录主站,文件任务[/out/a.txt]的状态[18]将在登录后发送").size(), 1u);

    // Logged on: all three are queued, in order; the link drops before writing.
    g_context.m_registered = 1;
    g_owedStatuses.Settle();
    EXPECT_EQ(ticketLink.Queued(), 3u);
    EXPECT_EQ(log.Matching("向主站补发文件任务[/out/a.txt]的状态[18]").size(), 1u);
    ticketLink.Drop();
    g_context.m_registered = 0;
    g_owedStatuses.Settle();
    EXPECT_EQ(g_owedStatuses.Count(), 3);
    EXPECT_EQ(log.Matching("连接已断开,文件任务[/out/a.txt]的状态[18]未发出,将在重新登录后发送").size(), 1u);

    // A command given now waits behind them.
    const FileTaskRecord c = Named(3, TaskDirSend, TaskStopped, "c.txt");
    g_owedStatuses.Owe(c, StatusTerminated, false);
    g_context.m_registered = 1;
    g_owedStatuses.Settle();
    ticketLink.Write();
    g_owedStatuses.Settle();
    EXPECT_EQ(ticketLink.Written(), Said({{"a.txt", 18}, {"b.txt", 18}, {"b.txt", 1}, {"c.txt", 18}}));
    EXPECT_EQ(g_owedStatuses.Count(), 0);
    EXPECT_EQ(g_owedStatuses.OwedCode(TaskDirRecv, b.FileIndex), 0);
    EXPECT_FALSE(platform::PathExists(g_owedStatuses.FileName())) << "nothing owed, no file";
}

TEST_F(OwedStatusesTest, WhatIsOwedOutlivesTheProgram) {
    const FileTaskRecord a = Named(1, TaskDirSend, TaskStopped, "a.txt");
    const FileTaskRecord b = Named(2, TaskDirRecv, TaskDone, "b.txt");
    g_context.m_registered = 0;
    g_owedStatuses.Owe(a, StatusTerminated, false);
    g_owedStatuses.Owe(b, StatusAtHub, false);
    // Queued but never written: the program ends with both owed.
    g_context.m_registered = 1;
    g_owedStatuses.Settle();
    ASSERT_EQ(ticketLink.Queued(), 2u);

    OwedStatuses restarted(&ProgramDirOfEngine);
    restarted.Load();
    ASSERT_EQ(restarted.Count(), 2);
    EXPECT_EQ(restarted.OwedCode(TaskDirRecv, b.FileIndex), StatusAtHub);
    ticketLink.Drop();
    restarted.Settle();
    ticketLink.Write();
    restarted.Settle();
    EXPECT_EQ(ticketLink.Written(), Said({{"a.txt", 18}, {"b.txt", 1}}));
    EXPECT_EQ(restarted.Count(), 0);
}

TEST_F(OwedStatusesTest, AFileThatIsNoRecordOfOursIsSetAside) {
    MainLogCapture log;
    for (const std::string& content : {std::string("OWEDST01") + std::string(10, 'x'), std::string("not ours at all")}) {
        testing_support::WriteFile(g_owedStatuses.FileName(), content);
        g_owedStatuses.Load();
        EXPECT_EQ(g_owedStatuses.Count(), 0);
    }
    EXPECT_EQ(log.Matching("格式不对,已忽略").size(), 2u);
    // A record with a code no command owes is dropped; the others stay.
    const FileTaskRecord a = Named(1, TaskDirSend, TaskStopped, "a.txt");
    g_context.m_registered = 0;
    g_owedStatuses.Owe(a, StatusTerminated, false);
    g_owedStatuses.Owe(a, StatusTerminated, false);
    std::string bytes = testing_support::ReadFile(g_owedStatuses.FileName());
    bytes[8] = 7;   // the first record's code
    testing_support::WriteFile(g_owedStatuses.FileName(), bytes);
    g_owedStatuses.Load();
    EXPECT_EQ(g_owedStatuses.Count(), 1);
    EXPECT_EQ(log.Matching("中有无效记录,已忽略").size(), 1u);
}

// The inbox restart's file goes only once the 1 is written, and only while it is
// the file that was there at the command: one received again meanwhile stays.
TEST_F(OwedStatusesTest, AReceivedFileGoesOnlyOnceTheRestartIsWrittenAndOnlyIfItIsStillThatFile) {
    struct Case {
        const char* name;
        bool receivedAgain;
    };
    for (const Case& c : {Case{"the same file", false}, Case{"received again meanwhile", true}}) {
        SCOPED_TRACE(c.name);
        const FileTaskRecord b = Stored(c.receivedAgain ? 2 : 1, TaskDirRecv, TaskDone);
        const std::string path = b.GetLocalPath();
        platform::CreateDirectories(ExtractFileDir(path));
        testing_support::WriteFile(path, "the old copy");
        g_owedStatuses.Owe(b, StatusAtHub, true);
        g_owedStatuses.Settle();
        EXPECT_TRUE(platform::PathExists(path)) << "not written yet";
        if (c.receivedAgain) {
            // A new file published under the name: another inode.
            testing_support::WriteFile(path + ".new", "the new copy");
            ASSERT_TRUE(platform::MoveFileTo(path + ".new", path, true));
        }
        ticketLink.Write();
        g_owedStatuses.Settle();
        EXPECT_EQ(platform::PathExists(path), c.receivedAgain);
        EXPECT_EQ(g_owedStatuses.Count(), 0);
        ticketLink.Drop();
    }
}

}  // namespace
