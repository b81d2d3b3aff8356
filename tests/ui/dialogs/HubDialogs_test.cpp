// The hub dialogs on a frame logged on to the test hub: the keep-files option and
// the re-download request as the hub receives them, the hub's resources, and the
// notices the hub sends, shown as plain text and confirmed when ticked.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableWidget>

#include "dialogs/DialogTestSupport.h"
#include "dialogs/DlgShowUserInfo.h"
#include "dialogs/HubKeepFile.h"
#include "dialogs/NoticeDlg.h"
#include "dialogs/ReDownloadFileDlg.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "frame/CommandIds.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/PlantedFifo.h"

using namespace uitest;
using testing_support::WriteFile;

namespace {

std::string ToHub(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(platform::Utf8ToHub(utf8, out));
    return out;
}

class HubDialogsTest : public DialogFixture {
protected:
    // Logged on to a hub that relays files and lists two stations.
    void LogOn() {
        hub = std::make_unique<UiHub>(UiHub::Options{
            .stations = {{"B1", ToHub("北京分行"), true}, {"B2", ToHub("上海分行"), false}}, .relay = true});
        ASSERT_TRUE(hub->WriteCa(folder.ProgramDir()));
        Configure("A1", {{"B1", "北京分行", 0}}, {}, {hub->Port()});
        AnswerLogin();
        StartFrame();
        ASSERT_TRUE(WaitFor([] { return g_context.m_loggedOn.Get() != 0; }, kWait));
        ASSERT_TRUE(WaitFor([&] { return frame->Action(ui::ID_HUB_KEEP_FILE)->isEnabled(); }, kWait));
        // The relaying hub raises the upload limit at the log-on.
        ASSERT_TRUE(WaitFor([] { return g_context.MaxIPUpSpeed.load() == 2147483647; }, kWait));
    }

    int KeepFiles(bool tick, const char* button) {
        return Open<CHubKeepFile>([&] { frame->OnHubKeepFile(); }, [&](CHubKeepFile& d) {
            shownTicked = d.KeepCheck()->isChecked();
            d.KeepCheck()->setChecked(tick);
            Press(&d, button);
        });
    }

    int ReDownload(const QString& user, const QDate& date) {
        return Open<CReDownloadFileDlg>([&] { frame->OnReDownload(); }, [&](CReDownloadFileDlg& d) {
            d.UserEdit()->setText(user);
            d.DateEdit()->setDate(date);
            Press(&d, "OkButton");
            if (d.result() != QDialog::Accepted) Press(&d, "CancelButton");
        });
    }

    std::unique_ptr<UiHub> hub;
    bool shownTicked = false;
};

}  // namespace

TEST_F(HubDialogsTest, KeepFilesAndReDownloadReachTheHub) {
    LogOn();
    // Keep files: ticked and sent; the frame's box follows.
    ASSERT_EQ(KeepFiles(true, "OkButton"), QDialog::Accepted);
    EXPECT_FALSE(shownTicked);
    ASSERT_TRUE(hub->Control().WaitFor([&] { return hub->Control().HubParams().size() == 1; }, kWait));
    EXPECT_EQ(hub->Control().HubParams()[0].name, "KeepFileDate");
    EXPECT_EQ(hub->Control().HubParams()[0].value, std::to_string(g_context.TodayDate()));
    EXPECT_TRUE(prompter.SawBox(QStringLiteral("更新主站保留文件报文已经发送到主站")));
    // Opened again it shows the box ticked; Cancel sends and logs nothing.
    ASSERT_EQ(KeepFiles(false, "CancelButton"), QDialog::Rejected);
    EXPECT_TRUE(shownTicked);
    EXPECT_EQ(g_context.m_keepFiles.load(), 1);
    // OK without a change sends the option again.
    ASSERT_EQ(KeepFiles(true, "OkButton"), QDialog::Accepted);
    ASSERT_TRUE(hub->Control().WaitFor([&] { return hub->Control().HubParams().size() == 2; }, kWait));
    EXPECT_EQ(folder.CountLog("您成功向主站发送主站保留文件配置选项报文！"), 2u);

    // Re-download: blanks trimmed; 63 bytes go, 64 are refused; empty asks for all peers.
    const QDate day(2024, 1, 15);
    ASSERT_EQ(ReDownload(QStringLiteral("  B1 \t"), day), QDialog::Accepted);
    ASSERT_EQ(ReDownload(QString(63, QLatin1Char('x')), day.addDays(1)), QDialog::Accepted);
    ASSERT_EQ(ReDownload(QString(64, QLatin1Char('x')), day), QDialog::Rejected);
    EXPECT_EQ(prompter.boxes.back().text, QStringLiteral("源发送小站号超长!"));
    EXPECT_EQ(prompter.boxes.back().icon, ui::BoxIcon::Error);
    ASSERT_EQ(ReDownload(QString(32, QChar(0x957F)), day), QDialog::Rejected);   // 32 Chinese: 64 bytes
    ASSERT_EQ(ReDownload(QString(), day), QDialog::Accepted);
    ASSERT_TRUE(hub->Control().WaitFor([&] { return hub->Control().ReDownloads().size() == 3; }, kWait));
    const auto requests = hub->Control().ReDownloads();
    EXPECT_EQ(requests[0].userId, "B1");
    EXPECT_EQ(requests[0].date, 20240115);
    EXPECT_EQ(requests[1].userId, std::string(63, 'x'));
    EXPECT_EQ(requests[1].date, 20240116);
    EXPECT_EQ(requests[2].userId, "");
}

TEST_F(HubDialogsTest, ResourcesShowTheHubsLimitsAndTheStationsItLastSent) {
    LogOn();
    auto view = [&](std::vector<QStringList>& rows, QStringList& lines) {
        Open<CDlgShowUserInfo>([&] { frame->OnViewHubResources(); }, [&](CDlgShowUserInfo& d) {
            rows.clear();
            lines.clear();
            for (int r = 0; r < d.Stations()->rowCount(); ++r)
                rows.push_back({d.Stations()->item(r, 0)->text(), d.Stations()->item(r, 1)->text()});
            for (int i = 0; i < 3; ++i) lines << d.Line(i);
            SavePicture(&d, TestName() + QStringLiteral("-%1").arg(rows.size()));
            d.reject();
        });
    };
    std::vector<QStringList> rows;
    QStringList lines;
    view(rows, lines);   // before the hub ever sent its list
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(lines, QStringList({"主站配置：最大接收速度[64000]、最大发送速度[2147483647]；",
                                  "主站配置：最大可连接的对端用户数[0]；", "主站配置：您未配置在主站保留文件选项；"}));

    frame->OnUpdateHubResources();
    ASSERT_TRUE(WaitFor([] { return g_context.LoadUserInfo().size() == 2; }, kWait));
    g_context.KeepFileDate = 20240110;
    view(rows, lines);
    EXPECT_EQ(rows, std::vector<QStringList>({{"B1", "北京分行"}, {"B2", "上海分行"}}));
    EXPECT_EQ(lines[2], QStringLiteral("主站配置：您上次配置在主站保留文件日期为[20240110]；"));
}

// A notice the hub sends arrives as a file in the hub folder and opens its window.
TEST_F(HubDialogsTest, NoticeIsPlainTextAndItsConfirmationReachesTheHub) {
    LogOn();
    const std::string text = "<b>系统维护通知</b>\n<a href=\"http://x\">详情</a> & 其他";
    const std::string bytes = ToHub(text);
    const uint32_t crc = Crc32Of(bytes);
    auto inject = [&](const std::string& name) {
        hub->Relay()->Inject(testhub::HubTask::Make("#HUB#", "A1", "\\notices\\" + name, "",
                                                    static_cast<uint32_t>(bytes.size()), 1700000000, crc,
                                                    g_context.TodayDate(), "", FileFlagNotice),
                             testhub::Bytes(bytes.begin(), bytes.end()));
    };
    inject("notice1.txt");
    ASSERT_TRUE(WaitFor([&] { return frame->NoticeDialogs().size() == 1; }, kWait));
    // The frame deletes a notice window once it has closed.
    QPointer<CNoticeDlg> notice = frame->NoticeDialogs()[0];
    EXPECT_EQ(notice->NoticePath(), folder.Root() + "/HUB/notice1.txt");
    EXPECT_FALSE(notice->isModal());
    EXPECT_EQ(notice->Text()->toPlainText().toStdString(), text);
    SavePicture(notice, TestName());
    ASSERT_TRUE(notice) << "the notice closed by itself";
    notice->ConfirmCheck()->setChecked(true);
    Press(notice, "OkButton");
    ASSERT_TRUE(hub->Control().WaitFor([&] { return hub->Control().NoticeConfirms().size() == 1; }, kWait));
    EXPECT_EQ(hub->Control().NoticeConfirms()[0], platform::WirePathFromLocal(folder.Root() + "/HUB/notice1.txt"));
    EXPECT_TRUE(WaitFor([&] { return frame->NoticeDialogs().empty(); }, kWait));

    // Closed with the box clear (OK, or Esc): no confirmation.
    inject("notice2.txt");
    ASSERT_TRUE(WaitFor([&] { return frame->NoticeDialogs().size() == 1; }, kWait));
    Press(frame->NoticeDialogs()[0], "OkButton");
    inject("notice3.txt");
    ASSERT_TRUE(WaitFor([&] { return frame->NoticeDialogs().size() == 1; }, kWait));
    frame->NoticeDialogs()[0]->reject();
    EXPECT_TRUE(frame->NoticeDialogs().empty());
    // A confirmation for either would reach the hub before that of a later notice.
    inject("notice4.txt");
    ASSERT_TRUE(WaitFor([&] { return frame->NoticeDialogs().size() == 1; }, kWait));
    frame->NoticeDialogs()[0]->ConfirmCheck()->setChecked(true);
    Press(frame->NoticeDialogs()[0], "OkButton");
    ASSERT_TRUE(hub->Control().WaitFor([&] { return hub->Control().NoticeConfirms().size() >= 2; }, kWait));
    EXPECT_EQ(hub->Control().NoticeConfirms(),
              std::vector<std::string>({platform::WirePathFromLocal(folder.Root() + "/HUB/notice1.txt"),
                                        platform::WirePathFromLocal(folder.Root() + "/HUB/notice4.txt")}));
}

// What a notice window shows: the code page's text, replacement characters for
// bytes that do not decode, and a note when the file cannot be read. (The limit
// of three windows is the frame's, tested with its commands.)
TEST_F(HubDialogsTest, NoticeTextFromTheCodePageAndAFileThatCannotBeRead) {
    Configure("A1", {{"B1", "北京分行", 0}});
    Start();
    const std::string hubDir = folder.Root() + "/HUB";
    platform::CreateDirectories(hubDir);
    WriteFile(hubDir + "/n1.txt", ToHub("第一个通知\r\n第二行"));
    WriteFile(hubDir + "/n2.txt", "ab\xff cd" + std::string(4100, 'x'));   // more than one read
    for (const char* name : {"n1.txt", "n2.txt", "gone.txt"})
        platform::PostMessageTo(nullptr, UM_HUB_NOTICE, 0, 0, hubDir + "/" + name);
    ASSERT_TRUE(WaitFor([&] { return frame->NoticeDialogs().size() == 3; }, kWait));
    const auto& open = frame->NoticeDialogs();
    for (CNoticeDlg* d : open) EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(open[0]->Text()->toPlainText(), QStringLiteral("第一个通知\n第二行"));
    EXPECT_EQ(open[1]->Text()->toPlainText(), QStringLiteral("ab\uFFFD cd") + QString(4100, QLatin1Char('x')));
    EXPECT_TRUE(open[2]->Text()->toPlainText().isEmpty());
    EXPECT_TRUE(open[2]->Text()->placeholderText().contains(QStringLiteral("无法读取通知文件")));
    EXPECT_EQ(folder.CountLog("无法读取通知文件["), 1u);
    // Every read is logged with what it asks for before it is made, and with what
    // it got after, to the read that gets nothing.
    std::vector<std::string> reads;
    for (const std::string& line : folder.LogLines()) {
        for (const char* part : {"需要读取的字节数[", "读取字节数为[", "显示通知文件内容["}) {
            const size_t at = line.find(part);
            if (at != std::string::npos) reads.push_back(line.substr(at));
        }
    }
    const std::string n1 = std::to_string(ToHub("第一个通知\r\n第二行").size());
    EXPECT_EQ(reads, std::vector<std::string>({"需要读取的字节数[4096]!", "读取字节数为[" + n1 + "]!",
                                               "需要读取的字节数[4096]!", "读取字节数为[0]!",
                                               "显示通知文件内容[" + hubDir + "/n1.txt]!",
                                               "需要读取的字节数[4096]!", "读取字节数为[4096]!",
                                               "需要读取的字节数[4096]!", "读取字节数为[10]!",
                                               "需要读取的字节数[4096]!", "读取字节数为[0]!",
                                               "显示通知文件内容[" + hubDir + "/n2.txt]!"}));
    SavePicture(open[2], TestName() + QStringLiteral("-unreadable"));

    // A FIFO named like a notice is not waited on, nor read: the window says it
    // cannot be read.
    open[2]->reject();
    ASSERT_EQ(frame->NoticeDialogs().size(), 2u);
    const testing_support::PlantedFifo fifo(hubDir + "/fifo.txt");
    ASSERT_TRUE(fifo.Made());
    const size_t readsBefore = folder.CountLog("需要读取的字节数[");
    platform::PostMessageTo(nullptr, UM_HUB_NOTICE, 0, 0, hubDir + "/fifo.txt");
    ASSERT_TRUE(WaitFor([&] { return frame->NoticeDialogs().size() == 3; }, kWait));
    EXPECT_EQ(frame->NoticeDialogs()[2]->NoticePath(), hubDir + "/fifo.txt");
    EXPECT_TRUE(frame->NoticeDialogs()[2]->Text()->placeholderText().contains(QStringLiteral("无法读取通知文件")));
    EXPECT_EQ(folder.CountLog("无法读取通知文件["), 2u);
    EXPECT_EQ(folder.CountLog("需要读取的字节数["), readsBefore) << "the FIFO was read";
}

// Each dialog command of the menus and the toolbar opens its dialog.
TEST_F(HubDialogsTest, EveryDialogCommandOpensItsDialog) {
    LogOn();
    prompter.dialogs.clear();
    prompter.onDialog = [](QDialog* dialog) {
        dialog->reject();
        return dialog->result();
    };
    using namespace ui;
    for (int id : {ID_MANUAL_SEND, ID_MANUAL_COMPRESS, ID_MANUAL_DECOMPRESS, ID_HISTORY, ID_VIEW_HUB_RES,
                   ID_HUB_KEEP_FILE, ID_REDOWNLOAD}) {
        ASSERT_TRUE(frame->Action(id)->isEnabled()) << id;
        frame->Action(id)->trigger();
    }
    EXPECT_EQ(prompter.dialogs,
              std::vector<QString>({"ManualSendFile", "ManualCompress", "ManualCompress", "CHistDlg",
                                    "CDlgShowUserInfo", "CHubKeepFile", "CReDownloadFileDlg"}));
}
