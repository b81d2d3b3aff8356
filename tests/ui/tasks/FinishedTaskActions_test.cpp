// What a task's end sets off, on tasks of real day databases: the interface
// program gets the task's record as its one argument (seen by a script that writes
// down its arguments), nothing in the record reaches a shell, a task in error or
// exchanged with the hub starts nothing, and the sounds follow their switch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSoundEffect>
#include <QUrl>
#include <algorithm>
#include <cstring>

#include "engine/TransferContext.h"
#include "engine/tasks/TaskArray.h"
#include "platform/FileSystem.h"
#include "support/TaskFixture.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "tasks/FinishedTaskActions.h"

using namespace uitest;
using testing_support::ReadLines;

namespace {

class FinishedTaskActionsTest : public ::testing::Test {
protected:
    FinishedTaskActionsTest() : m_tz("TZ", "CST-8") {
        tzset();
        g_context.SetProgramDir(m_home.ProgramDir());
        platform::CreateDirectories(m_home.ProgramDir());
        EXPECT_EQ(g_sendTasks.Init(TaskDirSend), 0);
        EXPECT_EQ(g_recvTasks.Init(TaskDirRecv), 0);
        m_out = m_home.Root() + "/args.out";
        const std::string script = m_home.Root() + "/接口 程序.sh";   // blanks and all: the whole text is the program
        testing_support::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" + m_out + "'\n");
        chmod(script.c_str(), 0755);
        StationConfig& config = g_context.m_config;
        config.IsCallInterface = 1;
        config.CallInterfacePath = script;
    }
    ~FinishedTaskActionsTest() override {
        g_context.m_config = StationConfig();
        tzset();
    }

    // Runs the actions on a task ended in state, as the window does on its change.
    void End(int fileIndex, int direction, int state) {
        TaskArray& db = direction == TaskDirSend ? g_sendTasks : g_recvTasks;
        db.SetFinishTime(fileIndex, 1700000000);
        db.SetTaskState(fileIndex, state);
        EXPECT_EQ(actions.TaskFinishedActions(fileIndex, direction), 0);
    }
    // The runs recorded so far: each its arguments.
    std::vector<std::vector<std::string>> Runs() {
        std::vector<std::vector<std::string>> runs;
        const auto lines = ReadLines(m_out);
        for (size_t i = 0; i < lines.size();) {
            const size_t count = std::stoul(lines[i++]);
            runs.emplace_back(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(i + count));
            i += count;
        }
        return runs;
    }
    bool WaitRuns(size_t n) {
        return testing_support::WaitUntil([&] { return Runs().size() >= n; }, 10000);
    }
    std::string Root() const { return m_home.Root(); }

    CFinishedTaskActions actions;

private:
    testing_support::ScopedEnv m_tz;
    testing_support::ProgramHome m_home;
    std::string m_out;
};

// A short silence: 8 kHz, mono, 16 bits.
std::string SilentWav() {
    const uint32_t dataBytes = 1600;
    std::string wav = "RIFF";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i));
    };
    auto u16 = [&](uint16_t v) {
        wav += static_cast<char>(v & 0xff);
        wav += static_cast<char>(v >> 8);
    };
    u32(36 + dataBytes);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    wav += "data";
    u32(dataBytes);
    wav.append(dataBytes, '\0');
    return wav;
}

std::vector<std::string> Fields(const std::string& record) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t bar; (bar = record.find('|', start)) != std::string::npos; start = bar + 1)
        fields.push_back(record.substr(start, bar - start));
    fields.push_back(record.substr(start));
    return fields;
}

}  // namespace

TEST_F(FinishedTaskActionsTest, AReceivedFileGivesSevenFieldsAndASentFileSix) {
    FileTaskRecord received = RecvRecord("B2", Root() + "/in/报表.txt", 1234);
    received.FileTask.SetSrcFilePath("D:/发送/报表.txt");
    End(AddTask(received, TaskTransferring), TaskDirRecv, TaskDone);
    ASSERT_TRUE(WaitRuns(1));
    // A task sent compressed reports the size of the file before compression.
    FileTaskRecord sent = SendRecord("C3", Root() + "/out/日报.txt.bz2", 300);
    sent.FileTask.FileSize = 5000;
    sent.FileTask.Options = kOptionCompressed;
    End(AddTask(sent, TaskAtHub), TaskDirSend, TaskDone);
    ASSERT_TRUE(WaitRuns(2));

    const auto runs = Runs();
    ASSERT_EQ(runs[0].size(), 1u);
    EXPECT_EQ(Fields(runs[0][0]), std::vector<std::string>({"2", "B2", "A1", "20231115061320", "1234", "/发送/报表.txt",
                                                             Root() + "/in/报表.txt"}));
    ASSERT_EQ(runs[1].size(), 1u);
    EXPECT_EQ(Fields(runs[1][0]),
              std::vector<std::string>({"1", "A1", "C3", "20231115061320", "5000", Root() + "/out/日报.txt.bz2"}));
}

// The path comes from a peer: with a shell, "$(...)" would run, ";" would end the
// command and the quotes would split it. Here it is one argument, as it was.
TEST_F(FinishedTaskActionsTest, APathWithShellSyntaxRunsNothingAndArrivesUnchanged) {
    const std::string marker = Root() + "/ran";
    const std::string path = Root() + "/a$(touch " + marker + ");b'c\"d|e`touch " + marker + "`.txt";
    ASSERT_LT(path.size(), 128u);
    const int task = AddTask(SendRecord("B2", path), TaskAtHub);
    End(task, TaskDirSend, TaskDone);
    ASSERT_TRUE(WaitRuns(1));
    const auto runs = Runs();
    ASSERT_EQ(runs[0].size(), 1u);
    EXPECT_EQ(runs[0][0], "1|A1|B2|20231115061320|1000|" + path);
    EXPECT_FALSE(platform::PathExists(marker));
}

// The reports of a task's last block (percent, speed) reach the window after the
// task is done; an import program must still get each file once. A restart that
// ends again is a new arrival, and a task that had ended before the start is none.
TEST_F(FinishedTaskActionsTest, EachArrivalAtDoneActsOnceHoweverManyReportsFollow) {
    const int before = AddTask(SendRecord("B2", Root() + "/d0"), TaskDone);
    actions.Reset();
    EXPECT_EQ(actions.TaskFinishedActions(before, TaskDirSend), 0);

    const int task = AddTask(SendRecord("B2", Root() + "/d1"), TaskTransferring);
    EXPECT_EQ(actions.TaskFinishedActions(task, TaskDirSend), 0);
    End(task, TaskDirSend, TaskDone);
    for (int late = 0; late < 3; ++late) {
        g_sendTasks.SetPercent(task, 100);
        EXPECT_EQ(actions.TaskFinishedActions(task, TaskDirSend), 0);
    }
    ASSERT_TRUE(WaitRuns(1));

    g_sendTasks.SetTaskState(task, TaskWaiting);   // restarted
    EXPECT_EQ(actions.TaskFinishedActions(task, TaskDirSend), 0);
    g_sendTasks.SetFinishTime(task, 1700000060);
    g_sendTasks.SetTaskState(task, TaskDone);
    EXPECT_EQ(actions.TaskFinishedActions(task, TaskDirSend), 0);
    EXPECT_EQ(actions.TaskFinishedActions(task, TaskDirSend), 0);
    // The second end's run is the last one asked for: once it is in, any extra
    // run of the first end was started long before.
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
            for (const auto& run : Runs())
                if (Fields(run[0])[3] == "20231115061420") return true;
            return false;
        },
        10000));
    Pump(300);
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    std::vector<std::string> ends;
    for (const auto& run : runs) {
        EXPECT_EQ(Fields(run[0])[5], Root() + "/d1");
        ends.push_back(Fields(run[0])[3]);
    }
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, std::vector<std::string>({"20231115061320", "20231115061420"}));
}

// Fields from the wire may lack their zero: each is read to its own end only.
TEST_F(FinishedTaskActionsTest, UnterminatedFieldsAreCutAtTheirEnd) {
    FileTaskRecord r = RecvRecord("B2", Root() + "/x");
    std::memset(r.FileTask.SrcId, 'i', sizeof r.FileTask.SrcId);
    std::memset(r.FileTask.DestID, 'd', sizeof r.FileTask.DestID);
    std::memset(r.FileTask.SrcFilePath, 'p', sizeof r.FileTask.SrcFilePath);
    std::memset(r.FileTask.SubDir, 's', sizeof r.FileTask.SubDir);
    std::memset(r.LocalPath, 'l', sizeof r.LocalPath);
    r.FinishTime = 1700000000;
    EXPECT_EQ(Fields(CFinishedTaskActions::InterfaceRecord(r).toStdString()),
              std::vector<std::string>({"2", std::string(64, 'i'), std::string(64, 'd'), "20231115061320", "1000",
                                        std::string(128, 'p'), std::string(131, 'l')}));
}

TEST_F(FinishedTaskActionsTest, ErrorsHubTasksAndMissingProgramsStartNothingAndSoundsFollowTheirSwitch) {
    const std::string errorWav = Root() + "/error.wav", doneWav = Root() + "/done.wav";
    for (const std::string& wav : {errorWav, doneWav}) testing_support::WriteFile(wav, SilentWav());
    StationConfig& config = g_context.m_config;
    // Sounds off: an error does nothing at all.
    End(AddTask(SendRecord("B2", Root() + "/e1"), TaskAtHub), TaskDirSend, TaskError);
    EXPECT_EQ(actions.ErrorSound(), nullptr);

    config.IsPlayMusic = 1;
    config.PlayErrorPath = errorWav;
    config.PlaySuccessPath = Root() + "/missing.wav";
    End(AddTask(SendRecord("B2", Root() + "/e2"), TaskAtHub), TaskDirSend, TaskError);
    ASSERT_NE(actions.ErrorSound(), nullptr);
    EXPECT_EQ(actions.ErrorSound()->source(), QUrl::fromLocalFile(QString::fromStdString(errorWav)));
    // A missing sound file is skipped.
    config.CallInterfacePath = Root() + "/no-such-program";
    End(AddTask(SendRecord("B2", Root() + "/d1"), TaskAtHub), TaskDirSend, TaskDone);
    EXPECT_EQ(actions.SuccessSound(), nullptr);
    // A hub task plays and starts nothing.
    config.PlaySuccessPath = doneWav;
    config.CallInterfacePath = Root() + "/接口 程序.sh";
    FileTaskRecord notice = RecvRecord("#HUB#", Root() + "/notice.txt");
    notice.Hidden = 1;
    End(AddTask(notice, TaskTransferring), TaskDirRecv, TaskDone);
    EXPECT_EQ(actions.SuccessSound(), nullptr);
    // A task no database holds is refused.
    EXPECT_EQ(actions.TaskFinishedActions(9999, TaskDirSend), -1);
    EXPECT_EQ(actions.TaskFinishedActions(1, 3), -1);

    // The one done task that qualifies plays its sound and starts the program once.
    End(AddTask(SendRecord("B2", Root() + "/d2"), TaskAtHub), TaskDirSend, TaskDone);
    ASSERT_NE(actions.SuccessSound(), nullptr);
    EXPECT_EQ(actions.SuccessSound()->source(), QUrl::fromLocalFile(QString::fromStdString(doneWav)));
    ASSERT_TRUE(WaitRuns(1));
    Pump(300);
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(Fields(runs[0][0])[5], Root() + "/d2");
}
