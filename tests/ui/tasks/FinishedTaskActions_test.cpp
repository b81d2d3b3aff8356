// What a task's end sets off, on tasks of real day databases and the changes
// they report: the interface program gets the task's record as its one argument
// (seen by a script that writes down its arguments), nothing in the record
// reaches a shell, each arrival at an end acts once, a task in error or exchanged
// with the hub starts nothing, and the sounds follow their switch.
#include <gtest/gtest.h>

#include <QSoundEffect>
#include <QUrl>
#include <algorithm>
#include <cstring>

#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/daytasks/TaskArray.h"
#include "platform/FileSystem.h"
#include "support/InterfaceRecorder.h"
#include "support/TaskFixture.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "tasks/FinishedTaskActions.h"

using namespace uitest;

namespace {

class FinishedTaskActionsTest : public ::testing::Test {
protected:
    FinishedTaskActionsTest() : m_tz("TZ", "CST-8") {
        tzset();
        g_context.SetProgramDir(m_home.ProgramDir());
        platform::CreateDirectories(m_home.ProgramDir());
        EXPECT_EQ(g_sendTasks.Init(TaskDirSend), 0);
        EXPECT_EQ(g_recvTasks.Init(TaskDirRecv), 0);
        StationConfig& config = g_context.m_config;
        config.IsCallInterface = 1;
        config.CallInterfacePath = interface.Program();
    }
    ~FinishedTaskActionsTest() override {
        g_context.m_config = StationConfig();
        tzset();
    }

    // The task ends in state at the given end time; the window's reports of it are
    // read later (Deliver).
    static void End(int fileIndex, int direction, int state, int32_t finish = 1700000000) {
        TaskArray& db = direction == TaskDirSend ? g_sendTasks : g_recvTasks;
        db.SetFinishTime(fileIndex, finish);
        db.SetTaskState(fileIndex, state);
    }
    // The reports posted so far reach the actions, as the window hands them over.
    void Deliver() {
        for (platform::WindowMessage& message : window.Take())
            if (message.message == UM_TASK_CHANGED)
                if (const auto* change = message.Payload<TaskStateChange>()) actions.TaskFinishedActions(*change);
    }
    void EndNow(int fileIndex, int direction, int state) {
        End(fileIndex, direction, state);
        Deliver();
    }
    std::vector<std::vector<std::string>> Runs() { return interface.Runs(); }
    bool WaitRuns(size_t n) {
        return testing_support::WaitUntil([&] { return Runs().size() >= n; }, kWait);
    }
    std::string Root() const { return m_home.Root(); }

    testing_support::RecordingTarget window{true};
    CFinishedTaskActions actions;

private:
    testing_support::ScopedEnv m_tz;
    testing_support::ProgramHome m_home;

protected:
    InterfaceRecorder interface{m_home.Root(), "接口 程序.sh"};   // blanks and all: the whole text is the program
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
    EndNow(AddTask(received, TaskTransferring), TaskDirRecv, TaskDone);
    ASSERT_TRUE(WaitRuns(1));
    // A task sent compressed reports the size of the file before compression.
    FileTaskRecord sent = SendRecord("C3", Root() + "/out/日报.txt.bz2", 300);
    sent.FileTask.FileSize = 5000;
    sent.FileTask.Options = kOptionCompressed;
    EndNow(AddTask(sent, TaskAtHub), TaskDirSend, TaskDone);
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
    EndNow(task, TaskDirSend, TaskDone);
    ASSERT_TRUE(WaitRuns(1));
    const auto runs = Runs();
    ASSERT_EQ(runs[0].size(), 1u);
    EXPECT_EQ(runs[0][0], "1|A1|B2|20231115061320|1000|" + path);
    EXPECT_FALSE(platform::PathExists(marker));
}

// The reports of a task's last block (percent, speed) reach the window after the
// task is done; an import program must still get each file once. A restart that
// ends again is a new arrival, even when all its reports are read after that
// second end, and a task added already done (as a carried or loaded one) is none.
TEST_F(FinishedTaskActionsTest, EachArrivalAtDoneActsOnceHoweverLateItsReportsAreRead) {
    AddTask(SendRecord("B2", Root() + "/d0"), TaskDone);
    const int task = AddTask(SendRecord("B2", Root() + "/d1"), TaskTransferring);
    End(task, TaskDirSend, TaskDone);
    for (int late = 0; late < 3; ++late) g_sendTasks.SetPercent(task, 100 - late);
    Deliver();
    ASSERT_TRUE(WaitRuns(1));

    g_sendTasks.SetTaskState(task, TaskWaiting);   // restarted
    g_sendTasks.SetTaskState(task, TaskTransferring);
    End(task, TaskDirSend, TaskDone, 1700000060);
    g_sendTasks.SetPercent(task, 99);
    Deliver();   // every report of the second life at once, after its end
    // A later end: its run is started after any the reports above asked for, and
    // once none is running, all have written down their arguments.
    EndNow(AddTask(SendRecord("B2", Root() + "/d2"), TaskAtHub), TaskDirSend, TaskDone);
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
            for (const auto& run : Runs())
                if (Fields(run[0])[5] == Root() + "/d2") return true;
            return false;
        },
        10000));
    ASSERT_TRUE(testing_support::WaitUntil([&] { return !interface.Running(); }, kWait));
    std::vector<std::string> ends;
    for (const auto& run : Runs()) ends.push_back(Fields(run[0])[5] + "@" + Fields(run[0])[3]);
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, std::vector<std::string>({Root() + "/d1@20231115061320", Root() + "/d1@20231115061420",
                                              Root() + "/d2@20231115061320"}));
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
    EndNow(AddTask(SendRecord("B2", Root() + "/e1"), TaskAtHub), TaskDirSend, TaskError);
    EXPECT_EQ(actions.ErrorSound(), nullptr);

    config.IsPlayMusic = 1;
    config.PlayErrorPath = errorWav;
    config.PlaySuccessPath = Root() + "/missing.wav";
    EndNow(AddTask(SendRecord("B2", Root() + "/e2"), TaskAtHub), TaskDirSend, TaskError);
    ASSERT_NE(actions.ErrorSound(), nullptr);
    EXPECT_EQ(actions.ErrorSound()->source(), QUrl::fromLocalFile(QString::fromStdString(errorWav)));
    // A missing sound file is skipped.
    config.CallInterfacePath = Root() + "/no-such-program";
    EndNow(AddTask(SendRecord("B2", Root() + "/d1"), TaskAtHub), TaskDirSend, TaskDone);
    EXPECT_EQ(actions.SuccessSound(), nullptr);
    // A hub task plays and starts nothing.
    config.PlaySuccessPath = doneWav;
    config.CallInterfacePath = interface.Program();
    FileTaskRecord notice = RecvRecord("#HUB#", Root() + "/notice.txt");
    notice.Hidden = 1;
    EndNow(AddTask(notice, TaskTransferring), TaskDirRecv, TaskDone);
    EXPECT_EQ(actions.SuccessSound(), nullptr);
    // A change to any other state does nothing.
    EndNow(AddTask(SendRecord("B2", Root() + "/w1"), TaskError), TaskDirSend, TaskWaiting);

    // The one done task that qualifies plays its sound and starts the program once.
    EndNow(AddTask(SendRecord("B2", Root() + "/d2"), TaskAtHub), TaskDirSend, TaskDone);
    ASSERT_NE(actions.SuccessSound(), nullptr);
    EXPECT_EQ(actions.SuccessSound()->source(), QUrl::fromLocalFile(QString::fromStdString(doneWav)));
    ASSERT_TRUE(WaitRuns(1));
    Pump(300);
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(Fields(runs[0][0])[5], Root() + "/d2");
}
