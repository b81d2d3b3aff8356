// The manual send dialog on a started frame: files picked in the tree become one
// waiting send task per file and recipient in today's send task database, with
// their CRC32, size, time, option bits and group number; the refusals and the
// limits of path and size. Each file's CRC32 is read once, off the window's
// thread, with the progress shown: the window answers while a read is held, and a
// cancel keeps the dialog open with nothing added.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <memory>

#include "bars/FileListWnd.h"
#include "bars/NavBar.h"
#include "dialogs/DialogTestSupport.h"
#include "dialogs/ManualSendChecksums.h"
#include "dialogs/ManualSendFile.h"
#include "dialogs/ManualSendTasks.h"
#include "engine/TransferContext.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/wire/HubTextLimit.h"
#include "platform/FileSystem.h"
#include "tasks/TaskListModel.h"

using namespace uitest;
using testing_support::WriteFile;

namespace {

// The option word lies unaligned in the packed record: read by value, never bound
// to a reference.
uint32_t OptionsOf(const FileTaskRecord& record) { return record.FileTask.Options; }

std::vector<FileTaskRecord> SendTasks() {
    std::vector<FileTaskRecord> out;
    for (int i = 0; i < g_sendTasks.GetSize(); ++i) {
        FileTaskRecord r;
        EXPECT_EQ(g_sendTasks.GetAt(i, r), 0);
        out.push_back(r);
    }
    return out;
}

class ManualSendTest : public DialogFixture {
protected:
    void SetUp() override {
        platform::CreateDirectories(Home("data"));
        WriteFile(Home("data/one.txt"), one);
        WriteFile(Home("data/二.txt"), two);
        Configure("A1", {{"B1", "北京分行", 0}, {"B2", "上海分行", 1}, {"B3", "广州分行", 0}},
                  {{"日报", "B1,X9,B2", 1, 0}, {"月报", "B3", 0, 1}, {"周报", "X9", 0, 0}});
        Start();
        ASSERT_TRUE(g_sendTasks.IsInitialized());
    }

    // Opens the dialog, picks the files and either the recipients (rows of the
    // contact list) or a business type, and presses OK.
    // beforeOk runs once the files are picked, before OK is pressed.
    int Send(const std::vector<std::string>& files, const std::vector<int>& contacts, const QString& type = {},
             bool groupSend = false, const QString& picture = {}, const std::function<void()>& beforeOk = {}) {
        return Open<ManualSendFile>([&] { frame->OnManualSend(); }, [&](ManualSendFile& d) {
            PickFiles(*d.Files(), files);
            if (!contacts.empty()) {
                SelectRows(*d.Contacts(), contacts);
                Press(&d, "AddContactButton");
            }
            if (!type.isNull()) d.BusinessTypes()->setCurrentText(type);
            d.findChild<QCheckBox*>(QStringLiteral("GroupSendCheck"))->setChecked(groupSend);
            if (!picture.isEmpty()) SavePicture(&d, TestName() + picture);
            if (beforeOk) beforeOk();
            Press(&d, "OkButton");
        });
    }

    QString HomeText(const std::string& relative) const { return QString::fromStdString(Home(relative)); }
    // The final box's line for a file over the size limit.
    QString TooLarge(const std::string& relative) const {
        return QStringLiteral("文件[%1]大小超过2G，最大不能超过2G").arg(HomeText(relative));
    }

    const std::string one = "the first file\n";
    const std::string two = std::string(70000, 'z') + "第二个文件";
};

// A calculator whose first read waits until the test lets it go, as a large file
// on a slow disk holds it; it counts the reads that failed.
class HeldReader : public CountingCrc32 {
public:
    std::atomic<bool> holding{false};
    std::atomic<int> failedReads{0};
    testing_support::Signal release;

protected:
    long ReadChunk(int fd, unsigned char* buffer, size_t size) override {
        if (!m_held.exchange(true)) {
            holding = true;
            release.Wait(kWait);
            holding = false;
        }
        const long n = CountingCrc32::ReadChunk(fd, buffer, size);
        if (n < 0) ++failedReads;
        return n;
    }

private:
    std::atomic<bool> m_held{false};
};

// The dialog whose checksums go through the held calculator.
class HeldManualSend : public ManualSendFile {
public:
    HeldManualSend(QWidget* parent, std::shared_ptr<HeldReader> reader) : ManualSendFile(parent), m_reader(reader) {}

protected:
    std::shared_ptr<CountingCrc32> NewChecksumReader() override { return m_reader; }

private:
    std::shared_ptr<HeldReader> m_reader;
};

class ManualSendReadTest : public ManualSendTest {
protected:
    // Opens the held dialog, picks both files and every contact and presses OK;
    // whileHeld runs (on the window's thread) once the read is held and the
    // progress is shown, and must let the read go.
    int SendHeld(const std::function<void(QProgressDialog&)>& whileHeld) {
        return Open<ManualSendFile>(
            [&] {
                HeldManualSend dialog(frame.get(), reader);
                ui::RunModal(&dialog);
            },
            [&](ManualSendFile& d) {
                PickFiles(*d.Files(), {"data/one.txt", "data/二.txt"});
                SelectRows(*d.Contacts(), {0, 1, 2});
                Press(&d, "AddContactButton");
                QTimer watch;
                watch.setInterval(5);
                QObject::connect(&watch, &QTimer::timeout, [&] {
                    auto* progress = d.findChild<QProgressDialog*>(QStringLiteral("ChecksumProgress"));
                    if (answered || !reader->holding || !progress || !progress->isVisible()) return;
                    answered = true;
                    tasksWhileHeld = SendTasks().size();
                    SavePicture(progress, TestName() + "-reading");
                    whileHeld(*progress);
                });
                watch.start();
                Press(&d, "OkButton");
                watch.stop();
                reader->release.Set();
                openAfterOk = d.isVisible();
            });
    }

    std::shared_ptr<HeldReader> reader = std::make_shared<HeldReader>();
    bool answered = false;
    size_t tasksWhileHeld = 0;
    bool openAfterOk = false;
};

}  // namespace

// Two files to three contacts: the first read is held, as a large file holds it;
// the window's events run meanwhile with the progress shown and no task made.
// Let go, each file has been read once and the six tasks carry their CRC32.
TEST_F(ManualSendReadTest, EachFileIsReadOnceOffTheWindowWhichAnswersWhileAReadIsHeld) {
    ASSERT_EQ(SendHeld([&](QProgressDialog&) { reader->release.Set(); }), QDialog::Accepted);
    EXPECT_TRUE(answered) << "the window's events did not run while the read was held";
    EXPECT_EQ(tasksWhileHeld, 0u);
    EXPECT_TRUE(prompter.SawBox(QStringLiteral("添加发送文件任务成功！")));
    EXPECT_EQ(reader->BytesRead(), one.size() + two.size()) << "a file was read more than once";
    const auto tasks = SendTasks();
    ASSERT_EQ(tasks.size(), 6u);
    for (const auto& r : tasks) {
        SCOPED_TRACE(r.FileTask.GetSrcFilePath());
        EXPECT_EQ(r.FileTask.Crc32, Crc32Of(r.FileTask.GetSrcFilePath() == Home("data/one.txt") ? one : two));
    }
    // Its line for each task, as before.
    EXPECT_EQ(folder.CountLog("CRC32校验值[0x"), 6u);
}

// Cancelled while a read is held: the dialog stays open, no task is made and no
// box shown; the read, let go, stops at once.
TEST_F(ManualSendReadTest, ACancelledReadKeepsTheDialogOpenWithNothingAdded) {
    SendHeld([&](QProgressDialog& progress) {
        QPushButton* cancel = progress.findChild<QPushButton*>();
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
        cancel->click();
        reader->release.Set();
    });
    EXPECT_TRUE(answered) << "the window's events did not run while the read was held";
    EXPECT_TRUE(openAfterOk);
    EXPECT_TRUE(prompter.boxes.empty());
    EXPECT_TRUE(SendTasks().empty());
    EXPECT_TRUE(WaitFor([&] { return reader->failedReads > 0; }, kWait)) << "the read went on after the cancel";
    EXPECT_LT(reader->BytesRead(), one.size() + two.size());
}

// A file that changed while its checksum was read is not sent with a checksum
// of bytes it no longer holds: it is refused and named; the other file goes.
TEST_F(ManualSendReadTest, AFileChangedWhileReadIsRefusedAndNamed) {
    QString changed;
    ASSERT_EQ(SendHeld([&](QProgressDialog& progress) {
                  const QString label = progress.labelText();
                  for (const char* name : {"data/one.txt", "data/二.txt"})
                      if (label.contains(HomeText(name))) changed = HomeText(name);
                  ASSERT_FALSE(changed.isEmpty()) << label.toStdString();
                  std::ofstream(changed.toStdString(), std::ios::app) << "written meanwhile";
                  reader->release.Set();
              }),
              QDialog::Accepted);
    ASSERT_FALSE(prompter.boxes.empty());
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("提示"));
    EXPECT_EQ(prompter.boxes.back().text,
              QStringLiteral("已添加3个发送文件任务,以下没有添加:\n文件[%1]在读取时被修改,请在文件写完后重新发送")
                  .arg(changed));
    const auto tasks = SendTasks();
    ASSERT_EQ(tasks.size(), 3u);
    for (const auto& r : tasks) EXPECT_NE(QString::fromStdString(r.FileTask.GetSrcFilePath()), changed);
    EXPECT_EQ(folder.CountLog("在读取时被修改"), 1u);
}

// The final box tells what happened: the tasks added, and each file not sent,
// once, with its reason, however many recipients it was for. A send that added
// nothing says so, with no "成功".
TEST_F(ManualSendTest, TheBoxNamesEachRefusedFileOnceWithItsReason) {
    WriteFile(Home("data/two-gib.bin"), "");
    ASSERT_EQ(truncate(Home("data/two-gib.bin").c_str(), 2147483648LL), 0);   // exactly 2 GiB, sparse
    ASSERT_EQ(mkfifo(Home("data/pipe").c_str(), 0600), 0);                   // no file's bytes to read
    WriteFile(Home("data/gone.txt"), "gone");
    const QString none = QStringLiteral("没有添加任何发送文件任务:\n");
    const QString three = QStringLiteral("已添加3个发送文件任务,以下没有添加:\n");
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::function<void()> beforeOk;
        size_t tasks;
        QString caption;
        ui::BoxIcon icon;
        QString text;
    } cases[] = {
        {"two-gib", {"data/two-gib.bin"}, {}, 0, "错误", ui::BoxIcon::Error, none + TooLarge("data/two-gib.bin")},
        {"two-gib-and-one", {"data/two-gib.bin", "data/one.txt"}, {}, 3, "提示", ui::BoxIcon::Warning,
         three + TooLarge("data/two-gib.bin")},
        {"unreadable", {"data/pipe", "data/二.txt"}, {}, 3, "提示", ui::BoxIcon::Warning,
         three + QStringLiteral("文件[%1]无法读取,不能计算CRC32校验值").arg(HomeText("data/pipe"))},
        {"gone", {"data/gone.txt"}, [&] { platform::DeleteFileAt(Home("data/gone.txt")); }, 0, "错误",
         ui::BoxIcon::Error, none + QStringLiteral("文件[%1]不存在").arg(HomeText("data/gone.txt"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = SendTasks().size();
        const size_t boxes = prompter.boxes.size();
        EXPECT_EQ(Send(c.files, {0, 1, 2}, {}, false, {}, c.beforeOk), QDialog::Accepted);
        EXPECT_EQ(SendTasks().size() - before, c.tasks);
        ASSERT_EQ(prompter.boxes.size(), boxes + 1);
        const ui::Box& box = prompter.boxes.back();
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.text, c.text);
    }
    EXPECT_FALSE(prompter.SawBox(QStringLiteral("成功")));
    // Logged once a file too, not once a recipient.
    EXPECT_EQ(folder.CountLog("发送的文件大小超过2G，最大不能超过2G"), 2u);
    EXPECT_EQ(folder.CountLog("的CRC32校验值失败"), 1u);
}

// A business type whose contacts are none of the station's sends nothing: that
// is said, and the dialog stays open.
TEST_F(ManualSendTest, ABusinessTypeWithNoContactToSendToIsRefused) {
    EXPECT_EQ(Send({"data/one.txt"}, {}, QStringLiteral("周报")), QDialog::Rejected);
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text, QStringLiteral("业务类型[周报]没有配置可以发送的连接人"));
    EXPECT_EQ(prompter.boxes[0].caption, QStringLiteral("错误"));
    EXPECT_TRUE(SendTasks().empty());
}

TEST_F(ManualSendTest, TwoFilesToTwoRecipientsMakeFourWaitingTasksWithTheirCrc32) {
    frame->SelectMailbox(CNavBar::kOutbox, -1);   // every contact's outbox
    ASSERT_EQ(Send({"data/one.txt", "data/二.txt"}, {0, 1}, {}, false, "-filled"), QDialog::Accepted);
    ASSERT_TRUE(prompter.SawBox(QStringLiteral("添加发送文件任务成功！")));
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("成功"));

    // The file list and the recipients take new entries at the top: B2 first,
    // and for each recipient the second file first.
    const auto tasks = SendTasks();
    ASSERT_EQ(tasks.size(), 4u);
    const struct {
        const char* dest;
        std::string file;
        const std::string* data;
        uint32_t options;   // B2 sends compressed
    } expected[] = {{"B2", Home("data/二.txt"), &two, kOptionCompressed},
                    {"B2", Home("data/one.txt"), &one, kOptionCompressed},
                    {"B1", Home("data/二.txt"), &two, 0},
                    {"B1", Home("data/one.txt"), &one, 0}};
    for (size_t i = 0; i < 4; ++i) {
        const FileTaskRecord& r = tasks[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.FileTask.GetSrcId(), "A1");
        EXPECT_EQ(r.FileTask.GetDestId(), expected[i].dest);
        EXPECT_EQ(r.FileTask.GetSrcFilePath(), expected[i].file);
        EXPECT_EQ(r.FileTask.Crc32, Crc32Of(*expected[i].data));
        EXPECT_EQ(r.FileTask.Length, expected[i].data->size());
        EXPECT_EQ(r.FileTask.FileSize, expected[i].data->size());
        EXPECT_EQ(r.FileTask.time, static_cast<int32_t>(platform::GetFileInfo(expected[i].file).mtime));
        EXPECT_EQ(OptionsOf(r), expected[i].options);
        EXPECT_EQ(r.FileTask.Date, g_context.TodayDate());
        EXPECT_EQ(r.FileTask.GetType(), "");
        EXPECT_EQ(r.GroupIndex, 0);
        EXPECT_EQ(r.State, TaskWaiting);
        EXPECT_EQ(r.Direction, TaskDirSend);
    }
    // The window's outbox lists them as the database reports them.
    CTaskListModel* rows = frame->View()->Model();
    ASSERT_TRUE(WaitFor([&] { return rows->rowCount() == 4; }, kWait));
    for (const auto& r : tasks) EXPECT_GE(rows->RowOf(r.FileIndex), 0);
    SavePicture(frame.get(), TestName() + "-outbox");

    // They are stored: a reload of the day's file finds all four.
    TaskArray reloaded;
    ASSERT_EQ(reloaded.Init(TaskDirSend), 0);
    EXPECT_EQ(reloaded.GetSize(), 4);
}

TEST_F(ManualSendTest, GroupSendsShareOneNumberPerPressAndToContactsGoUncompressed) {
    // By business type: its linked contacts (X9 is none and is passed over), its
    // name as type, its compression kept, one group number for all.
    ASSERT_EQ(Send({"data/one.txt"}, {}, QStringLiteral("日报"), true), QDialog::Accepted);
    EXPECT_TRUE(prompter.SawBox(QStringLiteral("添加发送文件任务成功！")));
    auto tasks = SendTasks();
    ASSERT_EQ(tasks.size(), 2u);
    const int group = tasks[0].GroupIndex;
    EXPECT_GT(group, 0);
    for (const auto& r : tasks) {
        EXPECT_EQ(r.FileTask.GetType(), "日报");
        EXPECT_EQ(OptionsOf(r), kOptionCompressed | kOptionGroupSend);
        EXPECT_EQ(r.GroupIndex, group);
    }
    EXPECT_EQ(tasks[0].FileTask.GetDestId(), "B1");
    EXPECT_EQ(tasks[1].FileTask.GetDestId(), "B2");

    // A business type that sends to its group by itself, without the box ticked.
    ASSERT_EQ(Send({"data/one.txt"}, {}, QStringLiteral("月报"), false), QDialog::Accepted);
    tasks = SendTasks();
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(OptionsOf(tasks[2]), kOptionGroupSend);
    EXPECT_GT(tasks[2].GroupIndex, group);

    // To chosen contacts: B2 compresses, but not in a group send.
    ASSERT_EQ(Send({"data/one.txt", "data/二.txt"}, {1, 2}, {}, true), QDialog::Accepted);
    tasks = SendTasks();
    ASSERT_EQ(tasks.size(), 7u);
    for (size_t i = 3; i < 7; ++i) {
        EXPECT_EQ(OptionsOf(tasks[i]), kOptionGroupSend);
        EXPECT_EQ(tasks[i].GroupIndex, tasks[3].GroupIndex);
    }
    EXPECT_GT(tasks[3].GroupIndex, tasks[2].GroupIndex);
}

// An overlong path is refused for the recipients it is too long for, and named
// once; the send goes on with the rest.
TEST_F(ManualSendTest, PathLimitsCountCodePageBytesAndAnOverlongPathIsRefusedAlone) {
    // 126 bytes may go plain, 122 compressed; B1 sends plain, B2 compressed.
    const struct {
        size_t bytes;
        int contact;
        bool taken;
        const char* refusal;
    } cases[] = {{126, 0, true, ""},
                 {127, 0, false, "文件名[%1]长度超过[128]位,请缩短文件名或者路径长度!"},
                 {122, 1, true, ""},
                 {123, 1, false, "压缩后文件名[%1]长度超过[128]位,请缩短文件名或者路径长度!"}};
    size_t expectedTasks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = PathOfBytes(home.Path(), c.bytes);
        ASSERT_EQ(HubByteLength(path), static_cast<long>(c.bytes));
        ASSERT_GT(path.size(), c.bytes);   // more UTF-8 bytes than code-page bytes
        WriteFile(path, "limit");
        const size_t boxes = prompter.boxes.size();
        EXPECT_EQ(Send({path.substr(home.Path().size() + 1)}, {c.contact}), QDialog::Accepted);
        expectedTasks += c.taken ? 1 : 0;
        EXPECT_EQ(SendTasks().size(), expectedTasks);
        ASSERT_EQ(prompter.boxes.size(), boxes + 1);
        const QString expected = c.taken ? QStringLiteral("添加发送文件任务成功！")
                                         : QStringLiteral("没有添加任何发送文件任务:\n") +
                                               QString::fromUtf8(c.refusal).arg(QString::fromStdString(path));
        EXPECT_EQ(prompter.boxes.back().text, expected);
        platform::DeleteFileAt(path);
    }

    // Too long only once ".bz2" is added: B1 takes it, B2 is named beside it.
    const std::string both = PathOfBytes(Home("data"), 124);
    WriteFile(both, "both");
    ASSERT_EQ(Send({both.substr(home.Path().size() + 1)}, {0, 1}), QDialog::Accepted);
    EXPECT_EQ(prompter.boxes.back().text,
              QStringLiteral("已添加1个发送文件任务,以下没有添加:\n压缩后文件名[%1]长度超过[128]位,请缩短文件名或者路径长度!(接收人:B2)")
                  .arg(QString::fromStdString(both)));
    ASSERT_EQ(SendTasks().size(), ++expectedTasks);
    EXPECT_EQ(SendTasks().back().FileTask.GetDestId(), "B1");
    platform::DeleteFileAt(both);

    // The files beside an overlong one still get their tasks, whichever comes first.
    const std::string longPath = PathOfBytes(Home("data"), 127);
    WriteFile(longPath, "long");
    WriteFile(Home("zzz.txt"), "last");
    ASSERT_EQ(Send({longPath.substr(home.Path().size() + 1), "zzz.txt"}, {0}), QDialog::Accepted);
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("提示"));
    EXPECT_EQ(prompter.boxes.back().text.count(QString::fromStdString(longPath)), 1);
    const auto tasks = SendTasks();
    ASSERT_EQ(tasks.size(), expectedTasks + 1);
    EXPECT_EQ(tasks.back().FileTask.GetSrcFilePath(), Home("zzz.txt"));
}

TEST_F(ManualSendTest, RefusalsKeepTheDialogOpenAndSizesAreSixtyFourBit) {
    // Nothing chosen, no recipient, a folder, a file over the limit.
    EXPECT_EQ(Open<ManualSendFile>([&] { frame->OnManualSend(); },
                                   [&](ManualSendFile& d) {
                                       Press(&d, "OkButton");
                                       Press(d.Files(), "AddFileButton");
                                       PickFiles(*d.Files(), {"data/one.txt"});
                                       PickFiles(*d.Files(), {"data/one.txt"});
                                       Press(&d, "OkButton");
                                       Press(&d, "AddContactButton");
                                       Press(&d, "RemoveContactButton");
                                       SelectRows(*d.Contacts(), {0});
                                       Press(&d, "AddContactButton");
                                       Press(&d, "AddContactButton");
                                       // Choosing a business type rests the contact lists;
                                       // the empty entry brings them back with the recipients.
                                       d.BusinessTypes()->setCurrentText(QStringLiteral("日报"));
                                       EXPECT_FALSE(d.Recipients()->isEnabled());
                                       d.BusinessTypes()->setCurrentIndex(0);
                                       EXPECT_TRUE(d.Recipients()->isEnabled());
                                       EXPECT_EQ(d.Recipients()->rowCount(), 1);
                                       // Removing asks first; only No keeps the recipient.
                                       SelectRows(*d.Recipients(), {0});
                                       prompter.onBox = [](const ui::Box&) { return ui::kAnswerNo; };
                                       Press(&d, "RemoveContactButton");
                                       EXPECT_EQ(d.Recipients()->rowCount(), 1);
                                       prompter.onBox = nullptr;
                                       Press(&d, "RemoveContactButton");
                                       EXPECT_EQ(d.Recipients()->rowCount(), 0);
                                   }),
              QDialog::Rejected);
    const QString texts[] = {"请选择要发送的文件",
                             "请先选择文件,然后添加",
                             "文件[" + QString::fromStdString(Home("data/one.txt")) + "]已经存在，跳过",
                             "请选择发送文件的接收人或者业务类型",
                             "请先选择用户,然后添加",
                             "请先选择用户,然后删除",
                             "您选择的用户已经存在",
                             "您确定要删除连接人B1吗?",
                             "您确定要删除连接人B1吗?"};
    ASSERT_EQ(prompter.boxes.size(), std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(prompter.boxes[i].text, texts[i]) << i;
    EXPECT_EQ(prompter.boxes[0].caption, QStringLiteral("错误"));
    EXPECT_EQ(prompter.boxes[0].icon, ui::BoxIcon::Error);
    EXPECT_TRUE(SendTasks().empty());

    // A size whose low 32 bits are small is still over the limit; it is refused
    // and named, the rest still sent. A folder is refused.
    for (const char* name : {"data/big.bin", "data/huge.bin"}) WriteFile(Home(name), "");
    ASSERT_EQ(truncate(Home("data/big.bin").c_str(), 2147483646LL), 0);
    ASSERT_EQ(truncate(Home("data/huge.bin").c_str(), 4294967296LL + 10), 0);
    ASSERT_EQ(Send({"data/big.bin", "data/huge.bin", "data/one.txt"}, {0}), QDialog::Accepted);
    EXPECT_FALSE(prompter.SawBox(QStringLiteral("成功")));
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("提示"));
    for (const char* name : {"data/big.bin", "data/huge.bin"})
        EXPECT_EQ(prompter.boxes.back().text.count(TooLarge(name)), 1) << name;
    ASSERT_EQ(SendTasks().size(), 1u);
    EXPECT_EQ(folder.CountLog("发送的文件大小超过2G，最大不能超过2G"), 2u);
    ASSERT_EQ(Send({"data"}, {0}), QDialog::Accepted);
    EXPECT_EQ(prompter.boxes.back().text,
              QStringLiteral("没有添加任何发送文件任务:\n[%1]是一个目录").arg(QString::fromStdString(Home("data"))));
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("错误"));
    EXPECT_EQ(prompter.boxes.back().icon, ui::BoxIcon::Error);
}

// A path the hub's code page cannot hold is refused and named, not cut; the
// other file still goes.
TEST_F(ManualSendTest, PathTheCodePageCannotHoldIsRefusedAndNamed) {
    const std::string path = Home("data/bad\xff\xfe.txt");   // no UTF-8: no code-page form either
    WriteFile(path, "bytes");
    ManualSendTasks tasks({path, Home("data/one.txt")});
    const std::vector<FileToRead> toRead = tasks.CheckFiles();
    ASSERT_EQ(toRead.size(), 1u);
    EXPECT_EQ(toRead[0].path, Home("data/one.txt"));
    FileChecksum sum;
    sum.outcome = FileChecksum::Outcome::kRead;
    sum.crc = Crc32Of(one);
    sum.stamp = platform::GetFileStamp(Home("data/one.txt"));
    tasks.SetChecksums({{Home("data/one.txt"), sum}});
    tasks.Report().SetRecipients(1);
    EXPECT_TRUE(tasks.AddForContact(*g_context.FindLinkUser("B1"), "", false, false));
    const ui::Box box = tasks.Report().Box();
    EXPECT_EQ(box.caption, QStringLiteral("提示"));
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("已添加1个发送文件任务,以下没有添加:\n文件名[")));
    EXPECT_TRUE(box.text.endsWith(QStringLiteral("]含有主站编码不能表示的字符,请修改文件名!")));
    EXPECT_EQ(folder.CountLog("含有主站编码不能表示的字符"), 1u);
    const auto added = SendTasks();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].FileTask.GetSrcFilePath(), Home("data/one.txt"));
}
