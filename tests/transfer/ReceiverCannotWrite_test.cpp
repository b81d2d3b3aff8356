// A receiving station that cannot write its file: B2 (the program harness_station)
// gets a file-size limit while it runs, set from outside as prlimit sets one, with
// SIGXFSZ at its default; A1 (this process's harness station) sends it a file
// larger than that. B2 lives on, ends the task in error with the system's reason,
// the hub hears 5 from it once, and the partial file stays under its temporary
// name. With the limit lifted (B2 started again without it) the inbox's restart
// carries the file on from its partial copy to the end.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/receive/RecvPath.h"
#include "engine/wire/FileTaskPackets.h"
#include "support/TestSupport.h"
#include "transfer/ProgramReceiverFixture.h"

using testing_support::ReadFile;
using testing_support::WaitUntil;
using transfer_test::kWait;
using transfer_test::RandomBytes;

namespace {

constexpr size_t kLimit = 3u << 20;

class ReceiverCannotWrite : public transfer_test::ProgramReceiverFixture {
protected:
    // B2, logged on, with a file-size limit set on it once it runs.
    void StartLimitedB(size_t limit) {
        StartB();
        rlimit bound {};
        ASSERT_EQ(prlimit(m_b->Pid(), RLIMIT_FSIZE, nullptr, &bound), 0);
        bound.rlim_cur = limit;
        ASSERT_EQ(prlimit(m_b->Pid(), RLIMIT_FSIZE, &bound, nullptr), 0) << std::strerror(errno);
    }
};

TEST_F(ReceiverCannotWrite, TaskFailsWithTheReasonAndRestartsFromThePartialFile) {
    const std::string data = RandomBytes(8u << 20, 26);
    const std::string local = m_root / "b/in/big.bin";
    const std::string wire = WirePath("a/out", "big.bin");
    StartLimitedB(kLimit);
    Drop("a/out", "big.bin", data);
    StartA();

    // B2 fails the task once; A1 hears it and ends its task, answering 4.
    ASSERT_TRUE(m_relay->WaitForStatus("B2", wire, 5, kWait));
    ASSERT_TRUE(m_relay->WaitForStatus("A1", wire, 4, kWait));
    EXPECT_EQ(AskB("recv-task big.bin", "recv-task"), "5 5") << "state error, status code 5";
    ASSERT_TRUE(WaitUntil([&] { return Sent(wire).State == TaskError; }, kWait));
    EXPECT_EQ(Sent(wire).StatusCode, StatusFailedTask);

    // The blocks the hub had sent after the failure: once they are all through B2
    // (a later file's blocks come behind them on the same link and data thread),
    // none of them was answered or logged.
    ASSERT_TRUE(WaitUntil([&] { return m_relay->BytesOut() >= data.size(); }, kWait));
    Drop("a/out", "small.bin", "after the failure");
    ASSERT_TRUE(m_relay->WaitForStatus("B2", WirePath("a/out", "small.bin"), 2, kWait));
    EXPECT_EQ(StatusesFromB(wire), std::vector<int>{5});
    EXPECT_EQ(BLogCount("接收文件[" + RecvTempPath(local) + "]写入失败:File too large"), 1u);
    EXPECT_EQ(BWarnings("big.bin"), 1u) << "one failure, one level-3 line";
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
    StartB();
    EXPECT_EQ(AskB("recv-task big.bin", "recv-task"), "5 5");
    ASSERT_EQ(AskB("restart-recv big.bin", "restart-recv"), "sent");
    ASSERT_TRUE(m_relay->WaitForStatus("B2", wire, 2, kWait));
    EXPECT_TRUE(ReadFile(local) == data);
    EXPECT_FALSE(platform::PathExists(RecvTempPath(local)));
    EXPECT_EQ(AskB("recv-task big.bin", "recv-task"), "4 2");
    ASSERT_FALSE(m_relay->Requests().empty());
    EXPECT_EQ(m_relay->Requests().back(), std::make_pair(std::string("B2"), static_cast<uint32_t>(partial.size())));
    // A1's task in error becomes done on the delivery.
    EXPECT_TRUE(WaitUntil([&] { return Sent(wire).State == TaskDone; }, kWait));
}

}  // namespace
