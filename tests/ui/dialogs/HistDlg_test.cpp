// The history dialog over the day task database files of a chosen date in the
// program folder: none, one or both files, a wrong version, records that are
// hidden, damaged or of the other direction, and today's file while the engine
// keeps writing it.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QScreen>
#include <QTableWidget>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "dialogs/DialogTestSupport.h"
#include "dialogs/HistDlg.h"
#include "engine/TransferContext.h"
#include "engine/daytasks/TaskArray.h"
#include "support/PlantedFifo.h"

using namespace uitest;
using testing_support::WriteFile;

namespace {

constexpr int32_t kStart = 1705300000;    // 2024-01-15, some time of day
constexpr int32_t kFileTime = 1705200000;

FileTaskRecord Task(int direction, const std::string& peer, const std::string& path, int state) {
    FileTaskRecord r;
    r.Direction = static_cast<uint8_t>(direction);
    r.State = static_cast<uint8_t>(state);
    const bool sent = direction == TaskDirSend;
    EXPECT_TRUE(r.FileTask.SetSrcId(sent ? "A1" : peer));
    EXPECT_TRUE(r.FileTask.SetDestId(sent ? peer : "A1"));
    EXPECT_TRUE(r.FileTask.SetSrcFilePath(sent ? path : "/far/away/" + path.substr(path.rfind('/') + 1)));
    if (!sent) {
        EXPECT_TRUE(r.SetLocalPath(path));
    }
    EXPECT_TRUE(r.FileTask.SetType("日报"));
    r.FileTask.Length = r.FileTask.FileSize = 3000000000u;   // beyond a signed 32-bit number
    r.FileTask.time = kFileTime;
    r.StartTime = kStart;
    r.FinishTime = state == TaskDone ? kStart + 60 : 0;
    return r;
}

std::string DayFile(int32_t version, const std::vector<FileTaskRecord>& records) {
    const int32_t header[2] = {version, static_cast<int32_t>(records.size())};
    std::string data(reinterpret_cast<const char*>(header), 8);
    for (const auto& r : records) data.append(reinterpret_cast<const char*>(&r), sizeof r);
    return data;
}

std::string TimeText(int32_t seconds) {
    const time_t t = seconds;
    struct tm local {};
    localtime_r(&t, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

QStringList Row(const QTableWidget& list, int row) {
    QStringList texts;
    for (int c = 0; c < list.columnCount(); ++c) texts << list.item(row, c)->text();
    return texts;
}

class HistoryTest : public DialogFixture {
protected:
    void SetUp() override {
        Configure("A1", {{"B1", "北京分行", 0}});
        Start();
    }

    void WriteDay(const char* direction, const std::string& data) {
        WriteFile(folder.ProgramDir() + "/" + direction + "20240115", data);
    }

    // Queries the date; the dialog's lists and labels afterwards.
    struct Shown {
        QStringList sendLabel, recvLabel;
        std::vector<QStringList> sent, received;
    };
    Shown Query(const QDate& date, const QString& picture = {}) {
        Shown shown;
        Open<CHistDlg>([&] { frame->OnHistory(); }, [&](CHistDlg& d) {
            d.DateEdit()->setDate(date);
            Press(&d, "QueryButton");
            shown.sendLabel << d.findChild<QLabel*>(QStringLiteral("SendLabel"))->text();
            shown.recvLabel << d.findChild<QLabel*>(QStringLiteral("RecvLabel"))->text();
            for (int r = 0; r < d.SendList()->rowCount(); ++r) shown.sent.push_back(Row(*d.SendList(), r));
            for (int r = 0; r < d.RecvList()->rowCount(); ++r) shown.received.push_back(Row(*d.RecvList(), r));
            if (!picture.isEmpty()) SavePicture(&d, TestName() + picture);
            d.reject();
        });
        return shown;
    }

    std::string Missing(const char* direction) const {
        return "历史文件任务" + folder.ProgramDir() + "/" + direction + "20240115不存在";
    }
    const QDate day{2024, 1, 15};
};

}  // namespace

TEST_F(HistoryTest, NoFilesGiveTwoBoxesAndCountsOfNothing) {
    const auto shown = Query(day);
    ASSERT_EQ(prompter.boxes.size(), 2u);
    EXPECT_EQ(prompter.boxes[0].text.toStdString(), Missing("send"));
    EXPECT_EQ(prompter.boxes[1].text.toStdString(), Missing("recv"));
    EXPECT_EQ(shown.sendLabel, QStringList({"发送文件:(0个)"}));
    EXPECT_EQ(shown.recvLabel, QStringList({"接收文件:(0个)"}));
    EXPECT_EQ(folder.CountLog("打开文件任务文件失败,文件名["), 2u);
}

// A window manager may draw the maximised frame without borders while the
// dialog gets its own: the dialog's fit counts its own frame, not its owner's.
TEST_F(HistoryTest, UnderABorderlessOwnerTheDialogsOwnFrameStaysOnTheScreen) {
    frame->setWindowFlag(Qt::FramelessWindowHint);
    frame->showMaximized();
    const QRect screen = frame->screen()->availableGeometry();
    ASSERT_TRUE(WaitFor([&] { return frame->frameGeometry() == screen && frame->geometry() == screen; }));
    Query(day, "-borderless-owner");
    ASSERT_FALSE(prompter.dialogFrames.empty());
    const QRect dialog = prompter.dialogFrames.back();
    EXPECT_TRUE(screen.contains(dialog)) << "the dialog stood at " << dialog.x() << "," << dialog.y() << " "
                                         << dialog.width() << "x" << dialog.height();
    // As wide as the screen allows: the whole of it, frame included.
    EXPECT_EQ(dialog.width(), screen.width());
}

// A day file that is there but cannot be opened, or is no regular file, is logged
// and passed over: no "missing" box for it, and the other file is still read. A
// FIFO named like a day file is never waited on.
TEST_F(HistoryTest, AFileThatIsThereButCannotBeOpenedIsLoggedAndPassedOver) {
    const std::string send = folder.ProgramDir() + "/send20240115";
    WriteDay("recv", DayFile(TaskArray::kVersion, {Task(TaskDirRecv, "B1", "/in/b.txt", TaskDone)}));
    for (const bool isFifo : {false, true}) {
        SCOPED_TRACE(isFifo ? "a FIFO" : "a loop of links");
        ::unlink(send.c_str());
        std::unique_ptr<testing_support::PlantedFifo> fifo;
        if (!isFifo) {
            ASSERT_EQ(::symlink(send.c_str(), send.c_str()), 0);   // as root, no mode keeps us out
        } else {
            fifo = std::make_unique<testing_support::PlantedFifo>(send);
            ASSERT_TRUE(fifo->Made());
        }
        prompter.boxes.clear();
        const size_t before = folder.CountLog("Open文件失败!");
        const auto shown = Query(day, isFifo ? "-send-fifo" : "-send-unopenable");
        EXPECT_TRUE(prompter.boxes.empty());
        EXPECT_EQ(folder.CountLog("Open文件失败!"), before + 1);
        EXPECT_EQ(folder.CountLog("打开文件任务文件失败"), 0u);
        EXPECT_EQ(folder.CountLog("读任务文件失败!"), 0u);
        EXPECT_EQ(shown.sendLabel, QStringList({"发送文件:(0个)"}));
        EXPECT_EQ(shown.recvLabel, QStringList({"接收文件:(1个)"}));
    }
}

TEST_F(HistoryTest, OneFileListsItsRecordsByTheirOwnDirection) {
    FileTaskRecord hidden = Task(TaskDirSend, "#HUB#", "/out/hub.txt", TaskDone);
    hidden.Hidden = 1;
    FileTaskRecord damaged = Task(TaskDirSend, "B1", "/out/bad.txt", TaskDone);
    damaged.State = 9;
    FileTaskRecord noPeer = Task(TaskDirSend, "B1", "/out/none.txt", TaskDone);
    std::memset(noPeer.FileTask.DestID, 0, sizeof noPeer.FileTask.DestID);
    WriteDay("send", DayFile(TaskArray::kVersion,
                             {Task(TaskDirSend, "B1", "/out/日报/a.txt", TaskDone), hidden, damaged, noPeer,
                              Task(TaskDirRecv, "B1", "/in/b.txt", TaskWaiting)}));
    const auto shown = Query(day, "-send-only");
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text.toStdString(), Missing("recv"));
    EXPECT_EQ(shown.sendLabel, QStringList({"发送文件:(1个)"}));
    EXPECT_EQ(shown.recvLabel, QStringList({"接收文件:(1个)"}));
    const QString start = QString::fromStdString(TimeText(kStart));
    const QString file = QString::fromStdString(TimeText(kFileTime));
    ASSERT_EQ(shown.sent.size(), 1u);
    EXPECT_EQ(shown.sent[0], QStringList({"B1", "完成", start, QString::fromStdString(TimeText(kStart + 60)), "a.txt",
                                          "日报", "3000000000", file, "/out/日报"}));
    ASSERT_EQ(shown.received.size(), 1u);
    EXPECT_EQ(shown.received[0], QStringList({"B1", "等待", start, " ", "b.txt", "日报", "3000000000", file, "/in"}));
}

TEST_F(HistoryTest, BothFilesHeaderOnlyFilesAndAWrongVersion) {
    WriteDay("send", DayFile(TaskArray::kVersion, {Task(TaskDirSend, "B1", "/out/a.txt", TaskAtHub)}));
    WriteDay("recv", DayFile(TaskArray::kVersion, {Task(TaskDirRecv, "B2", "/in/c.txt", TaskError),
                                                   Task(TaskDirRecv, "B3", "/in/d.txt", TaskStopped)}));
    auto shown = Query(day, "-both");
    EXPECT_TRUE(prompter.boxes.empty());
    EXPECT_EQ(shown.sendLabel, QStringList({"发送文件:(1个)"}));
    EXPECT_EQ(shown.recvLabel, QStringList({"接收文件:(2个)"}));
    // The dialog, wider than the screen would allow, opens inside it.
    ASSERT_FALSE(prompter.dialogFrames.empty());
    EXPECT_TRUE(frame->screen()->availableGeometry().contains(prompter.dialogFrames.back()))
        << "the dialog stood at " << prompter.dialogFrames.back().x() << "," << prompter.dialogFrames.back().y()
        << " " << prompter.dialogFrames.back().width() << "x" << prompter.dialogFrames.back().height();
    ASSERT_EQ(shown.received.size(), 2u);
    EXPECT_EQ(shown.received[0][0], "B2");
    EXPECT_EQ(shown.received[0][1], "错误");
    EXPECT_EQ(shown.received[1][1], "停止");
    EXPECT_EQ(shown.sent[0][1], "在主站,等待对方接收");

    // Files with nothing but their header: the box, and the labels untouched.
    WriteDay("send", DayFile(TaskArray::kVersion, {}));
    WriteDay("recv", "");
    shown = Query(day);
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text, QStringLiteral("历史库中无文件任务记录"));
    EXPECT_EQ(prompter.boxes[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(shown.sendLabel, QStringList({"发送文件"}));

    // A send file of another version ends the query before the receive file.
    WriteDay("send", DayFile(20080101, {Task(TaskDirSend, "B1", "/out/a.txt", TaskDone)}));
    WriteDay("recv", DayFile(TaskArray::kVersion, {Task(TaskDirRecv, "B2", "/in/c.txt", TaskDone)}));
    shown = Query(day);
    ASSERT_EQ(prompter.boxes.size(), 2u);
    EXPECT_EQ(prompter.boxes[1].text, QStringLiteral("未知版本的历史库，请用旧版本程序打开该历史库"));
    EXPECT_EQ(prompter.boxes[1].caption, QStringLiteral("提示"));
    EXPECT_TRUE(shown.received.empty());
    EXPECT_EQ(shown.recvLabel, QStringList({"接收文件"}));
}

// Today's file is read while the engine holds it; the engine's next write lands.
TEST_F(HistoryTest, TodaysFileIsReadWithoutStoppingTheEngine) {
    FileTaskRecord first = Task(TaskDirSend, "B1", "/out/today.txt", TaskWaiting);
    first.FileTask.Date = g_context.TodayDate();
    ASSERT_EQ(g_sendTasks.AddTask(first), 0);
    const auto shown = Query(QDate::currentDate());
    ASSERT_EQ(shown.sent.size(), 1u);
    EXPECT_EQ(shown.sent[0][4], "today.txt");
    EXPECT_EQ(shown.recvLabel, QStringList({"接收文件:(0个)"}));
    EXPECT_EQ(g_sendTasks.SetTaskState(first.FileIndex, TaskDone), 0);
    EXPECT_EQ(Query(QDate::currentDate()).sent[0][1], "完成");
}
