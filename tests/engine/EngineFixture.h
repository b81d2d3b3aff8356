#pragma once
// The engine object for tests of the transfer handlers: today's task databases in
// a temporary program folder, the engine's clock in the test's hand, station
// "STA001", and a link that records every packet the engine sends (decoded back to
// header and plain payload). No word thread runs: what a step put in the word queue
// goes out when the test takes what was sent.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/wire/FileTaskPackets.h"
#include "engine/wire/HubPackets.h"
#include "engine/wire/PacketSink.h"
#include "platform/FileSystem.h"
#include "tests/engine/daytasks/TaskArrayFixture.h"

namespace engine_test {

using Bytes = std::vector<uint8_t>;

class RecordingLink : public PacketSink {
public:
    bool SendPacketBytes(const void* packet, int length) override {
        std::lock_guard<std::mutex> guard(m_lock);
        Bytes plain(kPacketBufferSize);
        if (CTransferContext::CheckPacket(packet, length, plain.data(), static_cast<int>(plain.size())) == 0) {
            plain.resize(kPacketHeaderSize + ReadPacketHeader(plain.data()).sentLength);
            m_sent.push_back(plain);
        }
        return m_accept;
    }
    // What was sent, the words waiting in the engine's word queue first.
    std::vector<Bytes> Take() {
        g_context.m_words.SendAll();
        std::lock_guard<std::mutex> guard(m_lock);
        return std::exchange(m_sent, {});
    }
    void Accept(bool accept) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_accept = accept;
    }

private:
    std::mutex m_lock;
    std::vector<Bytes> m_sent;
    bool m_accept = true;
};

class EngineTest : public task_test::TaskArrayTest {
protected:
    RecordingLink link;

    void SetUp() override {
        TaskArrayTest::SetUp();
        g_context.SetClock(&task_test::FakeNow);
        g_context.SetProgramDir(home.ProgramDir());
        g_context.m_config = StationConfig();
        g_context.m_config.USERID = "STA001";
        g_context.m_fileBufferSize = 64 * 1024;
        ASSERT_EQ(g_context.InitSystemVariables(), 0);
        g_context.MaxIPUpSpeed = 1000000000;   // no pacing pauses in tests
        g_context.SetPacketSink(&link);
        g_context.m_loggedOn.Set(1);
        g_context.m_registered = 1;
        for (TaskArray* db : {&g_sendTasks, &g_recvTasks}) db->SetClock(&task_test::FakeNow);
        ASSERT_EQ(g_sendTasks.Init(TaskDirSend), 0);
        ASSERT_EQ(g_recvTasks.Init(TaskDirRecv), 0);
    }

    void TearDown() override {
        g_context.m_words.Drop();
        g_context.m_sendQueue.ClearAll();
        g_context.m_recvQueue.ClearAll();
        g_context.SetPacketSink(nullptr);
        g_context.m_loggedOn.Set(0);
        g_context.m_registered = 0;
        g_context.m_config = StationConfig();
        g_context.SetClock(&CTransferContext::SystemClock);
        g_context.m_sendCursor = g_context.m_sendRoundRobin = -1;
        g_context.m_lastSendStep.reset();
        g_context.SetProgramDir("");
    }

    // A stored task of this station's (send) or to it (receive) in a given state.
    FileTaskRecord Stored(int n, int direction, int state, const std::string& path = "") {
        FileTaskRecord r = MakeTask(n, direction);
        if (!path.empty()) {
            EXPECT_TRUE(r.FileTask.SetSrcFilePath(path));
            platform::FileInfo info = platform::GetFileInfo(path);
            r.FileTask.Length = r.FileTask.FileSize = static_cast<uint32_t>(info.size);
            r.FileTask.time = static_cast<int32_t>(info.mtime);
            r.FileTask.Crc32 = 0;
        }
        if (direction == TaskDirRecv) {
            EXPECT_TRUE(r.SetLocalPath(home.Root() + "/in/file" + std::to_string(n)));
        }
        TaskArray& db = direction == TaskDirSend ? g_sendTasks : g_recvTasks;
        EXPECT_EQ(db.AddTask(r), 0);
        if (state != TaskWaiting) {
            EXPECT_EQ(db.SetTaskState(r.FileIndex, state), 0);
        }
        EXPECT_EQ(db.GetTask(r.FileIndex, r), 0);
        return r;
    }

    static FileTaskRecord Get(int direction, int fileIndex) {
        FileTaskRecord r;
        EXPECT_EQ((direction == TaskDirSend ? g_sendTasks : g_recvTasks).GetTask(fileIndex, r), 0);
        return r;
    }

    static Bytes StatusPacket(const FileTask& task, int status) {
        TaskStatusPacket p = MakeFileTaskPacket<TaskStatusPacket>(PKT_TASK_STATUS, kFileTaskFlags, task);
        p.status = static_cast<uint8_t>(status);
        const auto* b = reinterpret_cast<const uint8_t*>(&p);
        return Bytes(b, b + sizeof p);
    }

    // The hub's answer to a query of the online states: the words written before
    // that query are read.
    static void HubAnswersAQuery() {
        Bytes list(sizeof(StationListHead), 0);
        PacketHeader h{};
        h.type = PKT_STATION_LIST;
        h.flags = PKT_FLAG_LAST;
        h.sentLength = h.compressedLength = h.uncompressedLength = 1;
        WritePacketHeader(list.data(), h);
        list[offsetof(StationListHead, kind)] = kStationKindPeerStates;
        g_context.OnStationList(list);
    }

    static Bytes RequestPacket(const FileTask& task, uint32_t offset) {
        FileRequestPacket p = MakeFileTaskPacket<FileRequestPacket>(PKT_FILE_REQUEST, kFileTaskFlags, task);
        p.offset = offset;
        const auto* b = reinterpret_cast<const uint8_t*>(&p);
        return Bytes(b, b + sizeof p);
    }

    // The status codes the engine answered, in order (the word queue's queries,
    // which only ask whether the hub has read the words, left out).
    std::vector<int> Answers() {
        std::vector<int> codes;
        for (const Bytes& p : link.Take()) {
            if (p[0] == PKT_USER_QUERY) continue;
            EXPECT_EQ(p[0], PKT_TASK_STATUS);
            EXPECT_EQ(p[1], kFileTaskFlags);
            EXPECT_EQ(p.size(), sizeof(TaskStatusPacket));
            if (p.size() == sizeof(TaskStatusPacket)) codes.push_back(p[485]);
        }
        return codes;
    }
};

}  // namespace engine_test
