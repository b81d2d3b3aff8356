// A receiving station killed while it writes a piece of a file: B2 (the program
// harness_station) is stopped by its seam right after the piece's bytes reached
// the temporary file and before the file's time was set back to the task's, and
// is killed there (kill -9). Started again, it continues the file from the
// partial file's size: the partial file is known as the task's by its mark, not
// by a time the kill left wrong.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "engine/receive/RecvPath.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "transfer/ProgramReceiverFixture.h"

using testing_support::ReadFile;
using transfer_test::kWait;
using transfer_test::RandomBytes;

namespace {

constexpr time_t kSourceTime = 1700000000;   // long past: no write leaves a file this time

class ReceiverKilled : public transfer_test::ProgramReceiverFixture {};

TEST_F(ReceiverKilled, InsideAPieceWriteTheRestartedStationResumesFromThePartialFile) {
    const std::string data = RandomBytes(12u << 20, 32);
    const std::string local = m_root / "b/in/killed.bin";
    const std::string temp = RecvTempPath(local);
    const std::string wire = WirePath("a/out", "killed.bin");
    if (!testing_support::KeepsFileMarks(m_root.Path())) GTEST_SKIP() << "the file system keeps no marks";
    StartB({"--stop-in-piece-write", "yes"});
    const std::string source = m_root / "a/out/killed.bin";
    testing_support::WriteFile(source, data);
    ASSERT_TRUE(platform::SetFileTimes(source, kSourceTime, kSourceTime));
    testing_support::WriteFile(source + ".ok", "");
    StartA();

    // B2 stops inside its first piece write: the bytes are in, the time is not.
    const std::string piece = m_b->WaitForEvent("in-piece-write", kWait);
    ASSERT_EQ(piece.rfind("0 ", 0), 0u) << "in-piece-write " << piece;
    const uint32_t written = static_cast<uint32_t>(std::stoul(piece.substr(2)));
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, data.size()) << "the piece must leave part of the file to fetch";
    const platform::FileInfo info = platform::GetFileInfo(temp);
    ASSERT_EQ(info.size, static_cast<int64_t>(written));
    ASSERT_NE(info.mtime, kSourceTime) << "the seam no longer sits between a piece and its time";
    ASSERT_EQ(kill(m_b->Pid(), SIGKILL), 0);
    m_b->Wait();
    m_b.reset();

    // Started again: the file is asked for from the partial file's size, and only
    // the rest comes.
    StartB();
    ASSERT_TRUE(m_relay->WaitForStatus("B2", wire, 2, kWait));
    EXPECT_TRUE(ReadFile(local) == data);
    EXPECT_FALSE(platform::PathExists(temp));
    EXPECT_EQ(RequestsFromB(), (std::vector<uint32_t>{0, written}));
    EXPECT_EQ(AskB("recv-task killed.bin", "recv-task"), "4 2");
}

}  // namespace
