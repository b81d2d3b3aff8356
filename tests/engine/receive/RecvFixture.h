#pragma once
// The receive side of the engine for tests: station "STA001" with the contact
// "STA009" (receive folder <root>/in/<USERID>/<YYYYMMDD>) and the business type
// "日报" linked to it (receive folder <root>/biz), offers and data blocks built as
// the hub sends them, and the packets the engine answers with.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/compress/CompressQueue.h"
#include "engine/receive/RecvPath.h"
#include "platform/TextCodec.h"
#include "platform/TickCount.h"
#include "support/TestSupport.h"
#include "tests/engine/EngineFixture.h"

namespace recv_test {

using engine_test::Bytes;

// zlib's CRC-32 is the one the tasks carry.
inline uint32_t Crc(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw bytes into a fixed field, as the hub may send them: no encoding, no check.
template <size_t N>
void SetRaw(char (&field)[N], const std::string& bytes) {
    std::memset(field, 0, N);
    std::memcpy(field, bytes.data(), std::min(N, bytes.size()));
}

// UTF-8 text in the hub's code page.
inline std::string Hub(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(platform::Utf8ToHub(utf8, out)) << utf8;
    return out;
}

class RecvTest : public engine_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CLinkUserInfo user;
        user.UserID = "STA009";
        user.UserName = "甲银行";
        user.RecvPath = home.Root() + "/in/<USERID>/<YYYYMMDD>";
        g_context.m_linkUsers = {user};
        CAdvnInfo advn;
        advn.AdvnName = "日报";
        advn.LinkUsers = {"STA009"};
        advn.LinkUserCount = 1;
        advn.RecvPath = home.Root() + "/biz";
        g_context.m_advnInfos = {advn};
        Remap();
        g_context.m_recvCursor = -1;
        g_context.m_lastRecvStep.reset();
        // The receive check paces itself and holds tasks by the steady tick count.
        platform::DriveTickCount(kTicksAtStart);
    }

    void TearDown() override {
        EmptyCompressQueue();
        g_context.m_linkUsers.clear();
        g_context.m_advnInfos.clear();
        Remap();
        g_context.m_recvCursor = -1;
        g_context.m_lastRecvStep.reset();
        platform::ReleaseTickCount();
        EngineTest::TearDown();
    }

    static constexpr uint32_t kTicksAtStart = 5000000;

    static void Remap() {
        g_context.m_linkUserMap.clear();
        g_context.m_advnMap.clear();
        for (auto& u : g_context.m_linkUsers) g_context.m_linkUserMap[u.UserID] = &u;
        for (auto& a : g_context.m_advnInfos) g_context.m_advnMap[a.AdvnName] = &a;
    }

    static void EmptyCompressQueue() {
        g_context.ShutdownCompressWorkers();
        CCompressElmt job;
        while (g_compressQueue.GetCount() > 0 && g_compressQueue.GetElmt(0, job) == 0)
            g_compressQueue.Remove(job.m_sInputPath);
    }

    // A file the hub offers: from STA009 to this station, named by a wire path.
    static FileTask Offer(const std::string& wirePath, const std::string& content, const std::string& subDir = "",
                          const std::string& type = "") {
        FileTask t;
        EXPECT_TRUE(t.SetSrcId("STA009"));
        EXPECT_TRUE(t.SetDestId("STA001"));
        SetRaw(t.SrcFilePath, Hub(wirePath));
        SetRaw(t.SubDir, Hub(subDir));
        if (!type.empty()) {
            EXPECT_TRUE(t.SetType(type));
        }
        t.Date = task_test::Ymd(task_test::g_now);
        t.Length = t.FileSize = static_cast<uint32_t>(content.size());
        t.time = 1700000000;
        t.Crc32 = Crc(content);
        return t;
    }

    static Bytes OfferPacket(const FileTask& task) {
        FileTaskPacket p = MakeFileTaskPacket<FileTaskPacket>(PKT_FILE_TASK, kFileTaskFlags, task);
        const auto* b = reinterpret_cast<const uint8_t*>(&p);
        return Bytes(b, b + sizeof p);
    }

    // A decoded data block, as the data thread hands it to the dispatcher.
    static Bytes DataPacket(const FileTask& task, uint32_t offset, const std::string& payload, bool last) {
        FileDataHead head =
            MakeFileTaskPacket<FileDataHead>(PKT_FILE_DATA, last ? kLastDataBlockFlags : kDataBlockFlags, task);
        head.header.sentLength = static_cast<uint16_t>(kDataPacketHeadSize - kPacketHeaderSize + payload.size());
        head.offset = offset;
        Bytes p(sizeof head + payload.size());
        std::memcpy(p.data(), &head, sizeof head);
        if (!payload.empty()) std::memcpy(p.data() + sizeof head, payload.data(), payload.size());
        return p;
    }

    static int Deliver(const Bytes& packet) {
        g_context.DispatchPacket(packet.data(), static_cast<int>(packet.size()));
        return 0;
    }

    // The index-th whole block of content, as the hub sends it: flagged last when
    // it ends the file.
    static void DeliverBlock(const FileTask& task, const std::string& content, uint32_t index) {
        const size_t at = static_cast<size_t>(index) * kMaxBlockPayload;
        const std::string payload = content.substr(at, kMaxBlockPayload);
        Deliver(DataPacket(task, static_cast<uint32_t>(at), payload, at + payload.size() == content.size()));
    }

    // The blocks of content from offset on, as the hub sends them.
    static void SendData(const FileTask& task, const std::string& content, uint32_t from = 0) {
        uint32_t offset = from;
        do {
            const size_t n = std::min<size_t>(kMaxBlockPayload, content.size() - offset);
            const bool last = offset + n == content.size();
            Deliver(DataPacket(task, offset, content.substr(offset, n), last));
            offset += static_cast<uint32_t>(n);
        } while (offset < content.size());
    }

    // What the engine sent, by type.
    struct Sent {
        std::vector<int> statuses;
        std::vector<uint32_t> requests;   // start offsets of type 35
    };
    Sent TakeSent() {
        Sent s;
        for (const Bytes& p : link.Take()) {
            if (p[0] == PKT_TASK_STATUS && p.size() == sizeof(TaskStatusPacket)) s.statuses.push_back(p[485]);
            if (p[0] == PKT_FILE_REQUEST && p.size() == sizeof(FileRequestPacket)) s.requests.push_back(PacketOffset(p.data()));
        }
        return s;
    }

    // An accepted offer of content; its final path.
    std::string Accept(const FileTask& t) {
        EXPECT_EQ(g_context.OnFileTaskPacket(OfferPacket(t)), 0);
        return Find(t).GetLocalPath();
    }

    // Level-3 lines (warnings, shown in the log pane) holding text.
    size_t Warnings(const std::string& text) {
        size_t n = 0;
        for (const auto& line : LogLines())
            n += line.find("[警告]") != std::string::npos && line.find(text) != std::string::npos;
        return n;
    }

    static FileTaskRecord Find(const FileTask& task) {
        FileTaskRecord r;
        r.FileIndex = -1;
        g_recvTasks.GetTaskByKey(task, r);
        return r;
    }
    static bool Held(const FileTask& task) {
        int index = -1;
        return g_recvTasks.FindFileIndex(task, index) == 0 && index >= 0;
    }

    // The receive-queue check a second after the last one.
    static int CheckQueue() {
        task_test::g_now += 1;
        platform::AdvanceTickCount(1000);
        return g_context.CheckRecvQue();
    }

    // Runs the message thread's compression steps until the queue is empty.
    static bool DriveCompression(int timeoutMs = testing_support::kResultWaitMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (g_compressQueue.GetCount() > 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            g_context.StartCompressWorkers();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            g_context.ProcessCompressResults();
        }
        return true;
    }

    std::string InFolder() const { return home.Root() + "/in/STA009/" + std::to_string(task_test::Ymd(task_test::g_now)); }
};

}  // namespace recv_test
