// A receive that cannot go on ends once, with its reason: a block no new request
// can make fit, a transfer that keeps coming out of place at one offset, a
// temporary file that cannot be opened. Each ends the task in error with status
// code 5, the hub hears 5 once, one level-3 line names the file and says what was
// wrong, and the task is not asked for again.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "engine/Utils.h"
#include "platform/FileSystem.h"
#include "tests/engine/compress/CompressTestSupport.h"
#include "tests/engine/receive/RecvFixture.h"

using namespace recv_test;
using testing_support::ReadFile;

namespace {

class RecvFailureTest : public RecvTest {
protected:
    // The task ended in error once, told to the hub once, with one level-3 line
    // that names file and holds reason; later checks ask for nothing.
    void ExpectEndedOnce(const FileTask& t, const std::vector<int>& statusesBefore, const std::string& file,
                         const std::string& reason) {
        const FileTaskRecord r = Find(t);
        EXPECT_EQ(r.State, TaskError);
        EXPECT_EQ(r.StatusCode, StatusFailedTask);
        std::vector<int> statuses = statusesBefore;
        statuses.push_back(StatusFailedTask);
        EXPECT_EQ(TakeSent().statuses, statuses);
        EXPECT_EQ(Warnings(""), 1u) << "one failure, one level-3 line";
        EXPECT_EQ(Warnings("[" + file + "]"), 1u);
        EXPECT_EQ(Warnings(reason), 1u) << reason;
        for (int i = 0; i < 5; ++i) {
            platform::AdvanceTickCount(RecvHold::kQuietMs);
            ASSERT_EQ(CheckQueue(), 0);
        }
        EXPECT_TRUE(TakeSent().requests.empty());
        EXPECT_EQ(g_context.m_recvQueue.GetCount(), 0);
    }

    // n bytes of content at offset, as the hub sends them.
    static Bytes Block(const FileTask& t, const std::string& content, uint32_t offset, size_t n, bool last) {
        return DataPacket(t, offset, content.substr(offset, n), last);
    }
};

// The hub's copy is not the task's file: it ends 10 bytes short, runs 10 bytes
// past it, or a block's length field claims more than its packet holds. No new
// request brings other bytes, so the task ends at the first such block.
TEST_F(RecvFailureTest, BlockThatCanNeverFitTheTaskEndsItOnceWithWhatWasWrong) {
    const std::string content = compress_test::RandomBytes(3 * kMaxBlockPayload + 20, 33);
    struct Case {
        const char* what;
        std::string name;
        size_t hubSize;   // what the hub's copy holds
        bool badLength;
        std::string reason;
    } cases[] = {
        {"short copy", "short.bin", content.size() - 10, false, "最后一个数据块未到文件长度"},
        {"long copy", "long.bin", content.size() + 10, false, "数据块超出文件长度"},
        {"bad length field", "length.bin", content.size(), true, "数据报文长度字段有误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        const std::string hubCopy = content.substr(0, c.hubSize) + std::string(c.hubSize > content.size() ? 10 : 0, 'x');
        FileTask t = Offer("C:\\out\\" + c.name, content);
        const std::string local = Accept(t);
        ASSERT_EQ(CheckQueue(), 0);
        EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
        Deliver(Block(t, hubCopy, 0, kMaxBlockPayload, false));
        if (c.badLength) {
            Bytes p = Block(t, hubCopy, kMaxBlockPayload, kMaxBlockPayload, false);
            const uint16_t claimed = static_cast<uint16_t>(p.size() - kPacketHeaderSize + 4);
            std::memcpy(p.data() + 2, &claimed, 2);
            Deliver(p);
        } else {
            SendData(t, hubCopy, kMaxBlockPayload);
        }
        ExpectEndedOnce(t, {}, RecvTempPath(local), c.reason);
        EXPECT_FALSE(platform::PathExists(local));
    }
}

// A hub whose copy lacks a block: asked from it, it sends the one after. The
// station drops the transfer, the hub hears 1 (the file waits for the station),
// and the task is asked again from where its file stands; after progress the
// count starts again, but the third drop in a row at one offset ends the task.
// The first drop's late block, the next of the stream dropped, is no drop.
TEST_F(RecvFailureTest, TransferOutOfPlaceAgainAndAgainAtOneOffsetEndsTheTask) {
    const std::string content = compress_test::RandomBytes(6 * kMaxBlockPayload, 34);
    FileTask t = Offer("C:\\out\\again.bin", content);
    const std::string local = Accept(t);
    auto block = [&](uint32_t i) { Deliver(Block(t, content, i * kMaxBlockPayload, kMaxBlockPayload, false)); };
    auto askAgain = [&] {
        platform::AdvanceTickCount(RecvHold::kQuietMs);
        ASSERT_EQ(CheckQueue(), 0);
    };
    ASSERT_EQ(CheckQueue(), 0);
    block(0);
    block(2);   // block 1 missing: dropped at 3607
    EXPECT_EQ(Find(t).State, TaskWaiting);
    askAgain();
    block(3);   // late: the dropped stream's next block
    EXPECT_EQ(Find(t).State, TaskTransferring);
    block(1);
    block(3);   // block 2 missing: progress to 7214, dropped there
    askAgain();
    block(3);   // the hub sends the block after 7214 again: second drop there
    EXPECT_EQ(Find(t).State, TaskWaiting);
    askAgain();
    const Sent sent = TakeSent();
    EXPECT_EQ(sent.requests, (std::vector<uint32_t>{0, kMaxBlockPayload, 2 * kMaxBlockPayload, 2 * kMaxBlockPayload}));
    EXPECT_EQ(sent.statuses, (std::vector<int>{StatusAtHub, StatusAtHub, StatusAtHub}));
    block(3);   // third drop at 7214: no new request cures this
    ExpectEndedOnce(t, {}, RecvTempPath(local), "7214");
    EXPECT_EQ(ReadFile(RecvTempPath(local)), content.substr(0, 2 * kMaxBlockPayload));
}

// A temporary file that cannot be opened: the one line names it (not the final
// name) and gives the system's reason. A new one cannot be made in a read-only
// folder; a partial file there cannot be written while it runs as a program.
TEST_F(RecvFailureTest, TemporaryFileThatCannotBeOpenedIsNamedWithTheReason) {
    struct Case {
        const char* what;
        std::string name;
        bool readOnlyFolder;   // root writes anywhere: that case needs another user
        std::string line;      // up to the reason
        std::string reason;
    } cases[] = {
        {"read-only folder", "ro.bin", true, "],请检查文件路径是否可访问:", "Permission denied"},
        {"a running program", "busy.bin", false, "],请检查文件路径是否可访问!:", "Text file busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.readOnlyFolder && geteuid() == 0) continue;
        ClearLog();
        FileTask t = Offer("C:\\out\\" + c.name, "never written", c.name + "-sub");
        const std::string local = Accept(t);
        const std::string folder = ExtractFileDir(local);
        const std::string temp = RecvTempPath(local);
        pid_t program = -1;
        if (c.readOnlyFolder) {
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        } else {
            ASSERT_TRUE(platform::CopyFileTo("/bin/sleep", temp, true));
            ASSERT_EQ(chmod(temp.c_str(), 0755), 0);
            char* const args[] = {const_cast<char*>(temp.c_str()), const_cast<char*>("600"), nullptr};
            // posix_spawn returns once the program runs: the file is busy from then on.
            if (posix_spawn(&program, temp.c_str(), nullptr, nullptr, args, environ) != 0)
                GTEST_SKIP() << "programs cannot run from " << folder << " (noexec)";
        }
        ASSERT_EQ(CheckQueue(), 0);
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        ExpectEndedOnce(t, {}, temp, c.reason);
        EXPECT_TRUE(Logged("无法打开文件[" + temp + c.line + c.reason));
        chmod(folder.c_str(), 0755);
    }
}

}  // namespace
