// A receiving station that cannot write its file: B2 (the program harness_station)
// runs under a file-size limit, A1 (this process's harness station) sends it a file
// larger than that. B2 ends the task in error with the system's reason, the hub
// hears 5 from it once, and the partial file stays under its temporary name. With
// the limit lifted (B2 started again without it) the inbox's restart carries the
// file on from its partial copy to the end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/receive/RecvPath.h"
#include "engine/tasks/FileTask.h"
#include "engine/tasks/TaskArray.h"
#include "support/TestSupport.h"
#include "transfer/TransferFixture.h"

using harness_test::StationProgram;
using testing_support::ReadFile;
using testing_support::WaitUntil;
using transfer_test::kWait;
using transfer_test::RandomBytes;

namespace {

constexpr size_t kLimit = 3u << 20;

class ReceiverCannotWrite : public transfer_test::TransferFixture {
protected:
    void SetUp() override {
        StartHub();
        ASSERT_TRUE(platform::CreateDirectories(m_root / "a/out"));
        harness_test::WriteStationConfig(AProg(), "A1", {{"B2", m_root / "a/out", m_root / "a/in", 0, 0}});
        harness_test::WriteStationConfig(BProg(), "B2", {{"A1", "", m_root / "b/in", 0}});
    }

    void TearDown() override {
        if (m_b) QuitB();
        if (m_a) m_a->Stop();
        m_a.reset();
        StopHub();
    }

    // B2 as a program of its own, logged on; limit: its file-size limit (0: none).
    void StartB(size_t limit) {
        std::vector<std::string> extra;
        if (limit) extra = {"--file-size-limit", std::to_string(limit)};
        StartProgram(m_b, BProg(), extra);
    }

    void QuitB() {
        EXPECT_EQ(m_b->Quit(), 0) << "B2's exit code";
        m_b.reset();
    }

    std::string AskB(const std::string& command, const std::string& word) { return m_b->Ask(command, word, kWait); }

    size_t BLogCount(const std::string& text) { return std::stoul("0" + AskB("log-count " + text, "log-count")); }

    // A1 in this process, logged on: its scan takes what lies in its send folder.
    void StartA() { StartInProcess(m_a, AProg()); }

    // What B2 told the hub of a file, in order.
    std::vector<int> StatusesFromB(const std::string& wirePath) {
        std::vector<int> out;
        for (const auto& s : m_relay->Statuses())
            if (s.from == "B2" && s.srcFilePath == wirePath) out.push_back(s.status);
        return out;
    }

    std::unique_ptr<StationProgram> m_b;
    std::unique_ptr<harness::Station> m_a;
};

TEST_F(ReceiverCannotWrite, TaskFailsWithTheReasonAndRestartsFromThePartialFile) {
    const std::string data = RandomBytes(8u << 20, 26);
    const std::string local = m_root / "b/in/big.bin";
    const std::string wire = WirePath("a/out", "big.bin");
    StartB(kLimit);
    Drop("a/out", "big.bin", data);
    StartA();

    // B2 fails the task once; A1 hears it and ends its task, answering 4.
    ASSERT_TRUE(m_relay->WaitForStatus("B2", wire, 5, kWait));
    ASSERT_TRUE(m_relay->WaitForStatus("A1", wire, 4, kWait));
    EXPECT_EQ(AskB("recv-task big.bin", "recv-task"), "5 5") << "state error, status code 5";
    ASSERT_TRUE(WaitUntil([&] { return SendTask(wire).State == TaskError; }, kWait));
    EXPECT_EQ(SendTask(wire).StatusCode, StatusFailedTask);

    // The blocks the hub had sent after the failure (the hub stops streaming on the
    // 5, but what it had queued still goes): once they are all through B2 (a later
    // file's blocks come behind them on the same link and data thread), none of
    // them was answered or logged.
    Drop("a/out", "small.bin", "after the failure");
    ASSERT_TRUE(m_relay->WaitForStatus("B2", WirePath("a/out", "small.bin"), 2, kWait));
    EXPECT_EQ(StatusesFromB(wire), std::vector<int>{5});
    EXPECT_EQ(BLogCount("接收文件[" + local + "]写入失败:File too large"), 1u);
    EXPECT_EQ(BLogCount("当前接收文件句柄不存在"), 0u);
    EXPECT_EQ(BLogCount("文件数据写入缓冲区失败"), 0u);

    // What was written stays under the temporary name; nothing under the final one.
    EXPECT_FALSE(platform::PathExists(local));
    const std::string partial = ReadFile(RecvTempPath(local));
    ASSERT_GT(partial.size(), 0u);
    EXPECT_LE(partial.size(), kLimit);
    EXPECT_TRUE(partial == data.substr(0, partial.size()));

    // The limit lifted: B2 again, without it; the inbox's restart asks the hub to
    // offer the file again, and B2 asks for it from the partial file's size.
    QuitB();
    StartB(0);
    EXPECT_EQ(AskB("recv-task big.bin", "recv-task"), "5 5");
    ASSERT_EQ(AskB("restart-recv big.bin", "restart-recv"), "sent");
    ASSERT_TRUE(m_relay->WaitForStatus("B2", wire, 2, kWait));
    EXPECT_TRUE(ReadFile(local) == data);
    EXPECT_FALSE(platform::PathExists(RecvTempPath(local)));
    EXPECT_EQ(AskB("recv-task big.bin", "recv-task"), "4 2");
    ASSERT_FALSE(m_relay->Requests().empty());
    EXPECT_EQ(m_relay->Requests().back(), std::make_pair(std::string("B2"), static_cast<uint32_t>(partial.size())));
    // A1's task in error becomes done on the delivery.
    EXPECT_TRUE(WaitUntil([&] { return SendTask(wire).State == TaskDone; }, kWait));
}

}  // namespace
