// The configuration sheet: its page list, pages set up when first shown, the
// cancel question, and what OK writes.
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include "config/AdvPropPage.h"
#include "config/CommPropPage.h"
#include "config/DetailPropPage.h"
#include "ConfigFixture.h"
#include "platform/FileSystem.h"

using namespace uitest;

namespace {

// Adds WriteStation to the shared fixture. Each test calls it before LoadEngine, because the
// engine only sees the files when they are read.
class ConfigSheetTest : public ConfigFixture {
protected:
    // A station with two contacts and a business type.
    void WriteStation() {
        // Station A1 with two addresses. The first test expects PortEdit2 to show 7016.
        // IsDealLog=1 enables SaveLogDayEdit. No backup or third address is set, so those edits
        // start disabled.
        folder.WriteConfig("A1", {7015, 7016}, "LinkUsers=B2,C3\nAdvnTypes=日报\nIsDealLog=1\nSaveLogDay=30\n");
        // Two contacts matching LinkUsers. Traced through the list in the next test: B2's
        // ScanTime=1 shows its window as "8:30" to "17:05". B2's ReplaceDate/ReplaceHourMinPoint
        // fill columns 8 and 9 as "是" and "9:05". C3 has no ScanTime, so its time cells stay
        // empty. C3's ForceDate/ForceHourMinPoint fill columns 11 and 12 as "是" and "6:00".
        testing_support::WriteFile(CfgFile("detail.ini"),
                                   "[B2]\nUserName=乙站\nSendPath=/data/out/B2\nRecvPath=/data/in/B2\nScanTime=1\n"
                                   "BeginTime=830\nEndTime=1705\nReplaceDate=1\nReplaceHourMinPoint=905\n"
                                   "[C3]\nUserName=丙站\nSendPath=/data/out/C3\nRecvPath=/data/in/C3\nSendMode=1\n"
                                   "TimerSendTimes=08:30;14:00\nCompress=1\nForceDate=1\nForceHourMinPoint=600\n");
        // One business type, named in AdvnTypes. SubDir=1 shows as "是" and Demo fills the
        // description column. No scan window is set, so the time cells stay empty.
        testing_support::WriteFile(CfgFile("advn.ini"),
                                   "[日报]\nSendPath=/data/out/daily\nRecvPath=/data/in/daily\nSubDir=1\nMultSend=1\n"
                                   "LinkUsers=B2,C3\nDemo=每日报表\n");
    }
};

}  // namespace

TEST_F(ConfigSheetTest, ThreePagesInAnIconListEachSetUpWhenFirstShown) {
    WriteStation();
    LoadEngine();
    CConfigPropSheet& s = OpenSheet();
    EXPECT_EQ(s.windowTitle(), QStringLiteral("参数配置"));
    QListWidget* list = s.PageList();
    EXPECT_EQ(list->width(), 100);
    EXPECT_EQ(list->iconSize(), QSize(48, 48));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("通信参数配置"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("根据连接人进行配置"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("根据业务类型进行配置"));
    // The sheet opens on the general page.
    EXPECT_EQ(s.ActivePage(), 0);

    // Only the general page is set up; the others mark their part changed when shown.
    EXPECT_TRUE(s.GeneralPage()->IsSetUp());
    // Only the general page has been built at this point. The contact and business-type pages have
    // not.
    EXPECT_FALSE(s.ContactPage()->IsSetUp());
    EXPECT_FALSE(s.BusinessTypePage()->IsSetUp());
    // This flag is still 0 before the contacts page is shown. OkWritesTheListsOnlyOfThePagesShown
    // relies on it: a list is only written when its page has been shown.
    EXPECT_EQ(s.m_bContactsChanged, 0);
    EXPECT_EQ(Child<QLineEdit>(&s, "UserIdEdit")->text(), QStringLiteral("A1"));
    EXPECT_EQ(Child<QLineEdit>(&s, "PortEdit2")->text(), QStringLiteral("7016"));
    EXPECT_TRUE(Child<QLineEdit>(&s, "SaveLogDayEdit")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(&s, "BackupPathEdit")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(&s, "IpEdit3")->isEnabled());
    SavePicture(&s, TestName() + QStringLiteral("-general"));

    // Selecting a row in the list switches the page. Showing the page for the first time builds it
    // and sets m_bContactsChanged to 1.
    list->setCurrentRow(1);
    EXPECT_EQ(s.ActivePage(), 1);
    EXPECT_TRUE(s.ContactPage()->IsSetUp());
    EXPECT_EQ(s.m_bContactsChanged, 1);
    QTableWidget* contacts = s.ContactPage()->List();
    // There is one row per contact in LinkUsers (B2 and C3) and thirteen columns.
    ASSERT_EQ(contacts->rowCount(), 2);
    ASSERT_EQ(contacts->columnCount(), 13);
    SavePicture(&s, TestName() + QStringLiteral("-contacts"));

    // Showing the business-type page sets m_bAdvnChanged the same way. It has one row for "日报" and
    // twelve columns.
    list->setCurrentRow(2);
    EXPECT_EQ(s.m_bAdvnChanged, 1);
    QTableWidget* types = s.BusinessTypePage()->List();
    ASSERT_EQ(types->rowCount(), 1);
    ASSERT_EQ(types->columnCount(), 12);
    SavePicture(&s, TestName() + QStringLiteral("-business-types"));
}

// Both lists: every column's header, width and alignment, and every cell of a
// record, the times of the scan window only when it is on.
TEST_F(ConfigSheetTest, EachListShowsItsColumnsAndEveryCellOfARecord) {
    WriteStation();
    LoadEngine();
    CConfigPropSheet& s = OpenSheet();
    // Both list pages are shown first, so their tables exist before they are read.
    s.PageList()->setCurrentRow(1);
    s.PageList()->setCurrentRow(2);
    struct Column {
        const char* header;
        int width;
        bool centred;
    };
    // ASSERT inside the lambda only leaves the lambda, so a column-count mismatch skips that
    // list's per-column checks. Only the two scan columns (子目录, 定时扫描) have centred headers.
    auto checkColumns = [](QTableWidget* list, const std::vector<Column>& columns) {
        ASSERT_EQ(list->columnCount(), static_cast<int>(columns.size()));
        for (int c = 0; c < list->columnCount(); ++c) {
            const QTableWidgetItem* header = list->horizontalHeaderItem(c);
            EXPECT_EQ(header->text(), QString::fromUtf8(columns[c].header)) << c;
            EXPECT_EQ(list->columnWidth(c), columns[c].width) << c;
            EXPECT_EQ(header->textAlignment() == Qt::AlignCenter, columns[c].centred) << c;
        }
    };
    // Cell turns a missing item into an empty string, so a row always has columnCount entries.
    auto row = [](QTableWidget* list, int r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c) cells << Cell(list, r, c);
        return cells;
    };

    QTableWidget* contacts = s.ContactPage()->List();
    checkColumns(contacts, {{"小站号", 200, false}, {"机构简称", 80, false}, {"发送路径", 100, false},
                            {"接收路径", 100, false}, {"子目录", 50, true}, {"定时扫描", 60, true},
                            {"开始时间", 60, false}, {"结束时间", 60, false}, {"设置扫描昨天发送目录", 50, false},
                            {"扫描时间点", 60, false}, {"压缩发送文件", 50, false},
                            {"设置接收到前一天接收目录", 50, false}, {"接收时间点", 60, false}});
    ASSERT_EQ(contacts->rowCount(), 2);
    // B2 has a scan window, so 830 and 1705 appear as "8:30" and "17:05". The other flags are off
    // and read "否". Its receive time point defaults to "0:00".
    EXPECT_EQ(row(contacts, 0), QStringList({"B2", "乙站", "/data/out/B2", "/data/in/B2", "否", "是", "8:30", "17:05",
                                             "是", "9:05", "否", "否", "0:00"}));
    // C3 has no scan window, so columns 6 and 7 are empty. Compress and ForceDate read "是", and
    // ForceHourMinPoint 600 reads "6:00".
    EXPECT_EQ(row(contacts, 1), QStringList({"C3", "丙站", "/data/out/C3", "/data/in/C3", "否", "否", "", "", "否",
                                             "0:00", "是", "是", "6:00"}));
    // Cells follow their headers: only the two scan columns are centred.
    EXPECT_EQ(contacts->item(0, 4)->textAlignment(), Qt::AlignCenter);
    EXPECT_EQ(contacts->item(0, 5)->textAlignment(), Qt::AlignCenter);
    EXPECT_NE(contacts->item(0, 6)->textAlignment(), Qt::AlignCenter);

    QTableWidget* types = s.BusinessTypePage()->List();
    checkColumns(types, {{"业务类型", 80, false}, {"连接人", 80, false}, {"发送路径", 100, false},
                         {"接收路径", 100, false}, {"子目录", 50, true}, {"定时扫描", 60, true}, {"开始时间", 60, false},
                         {"结束时间", 60, false}, {"业务描述", 200, false}, {"设置扫描昨天发送目录", 50, false},
                         {"扫描时间点", 60, false}, {"压缩发送文件", 50, false}});
    ASSERT_EQ(types->rowCount(), 1);
    EXPECT_EQ(row(types, 0), QStringList({"日报", "B2,C3", "/data/out/daily", "/data/in/daily", "是", "否", "", "",
                                          "每日报表", "否", "0:00", "否"}));
}

// Every check of the general page, in its order: a page with every fault at once
// reports them one after another as each is mended, each with its box and the
// focus on the control at fault.
TEST_F(ConfigSheetTest, GeneralPageReportsEachFaultInOrderWithTheFocusOnItsControl) {
    // No WriteStation here, so the sheet starts from the empty folder the fixture loaded. Every
    // fault is then set at once.
    CConfigPropSheet& s = OpenSheet();
    SetText(&s, "UserIdEdit", QStringLiteral("   "));
    SetChecked(&s, "AddressCheck1", true);
    SetChecked(&s, "AddressCheck2", true);
    SetText(&s, "IpEdit2", QStringLiteral("127.0.0.1"));
    SetText(&s, "PortEdit2", QStringLiteral("0"));
    SetChecked(&s, "AddressCheck3", true);   // empty too, but never reached
    SetChecked(&s, "BackupCheck", true);
    SetChecked(&s, "DealLogCheck", true);
    SetText(&s, "SaveLogDayEdit", QStringLiteral("6"));
    SetChecked(&s, "CallInterfaceCheck", true);
    SetChecked(&s, "PlayMusicCheck", true);

    struct Step {
        const char* box;        // the refusal OK gives
        const char* focus;      // where the focus goes
        std::function<void()> mend;
    };
    // One byte over the 126-byte limit that
    // GeneralPageAcceptsTheBoundaryValuesAndKeepsThemThroughAReload accepts.
    const QString longPath = QStringLiteral("/") + QString(126, QLatin1Char('p'));   // 127 bytes
    // The steps run in the order of the page's checks. Each mend clears only the fault just
    // reported, so the next check becomes the first to fail. Example: "   " counts as empty; 64
    // 'a's is too long; "  A1 " passes and is saved trimmed. Port 0 and 65536 fail but 65535
    // passes. Log days 6 and 366 fail but 365 passes.
    const Step steps[] = {
        {"连接人的小站号不可为空!", "UserIdEdit", [&] { SetText(&s, "UserIdEdit", QString(64, QLatin1Char('a'))); }},
        {"连接人的小站号超长!", "UserIdEdit", [&] { SetText(&s, "UserIdEdit", QString(32, QChar(0x4E2D))); }},
        // 32 Chinese characters take 64 bytes in the hub's code page.
        {"连接人的小站号超长!", "UserIdEdit", [&] { SetText(&s, "UserIdEdit", QStringLiteral("  A1 ")); }},
        {"选择的IP地址1未配置,请完成配置!", "IpEdit1", [&] { SetText(&s, "IpEdit1", QStringLiteral("127.0.0.1")); }},
        {"选择的端口2配置错误,请完成配置!", "PortEdit2", [&] { SetText(&s, "PortEdit2", QStringLiteral("65536")); }},
        {"选择的端口2配置错误,请完成配置!", "PortEdit2", [&] { SetText(&s, "PortEdit2", QStringLiteral("65535")); }},
        {"选择的IP地址3未配置,请完成配置!", "IpEdit3", [&] { SetChecked(&s, "AddressCheck3", false); }},
        {"当选中备份选项时，备份目录不能为空!", "BackupPathEdit", [&] { SetText(&s, "BackupPathEdit", longPath); }},
        {"备份目录超长!", "BackupPathEdit", [&] { SetText(&s, "BackupPathEdit", QStringLiteral("/备份")); }},
        {"当选择日志管理时,日志保留天数介于7与365,方便管理", "SaveLogDayEdit",
         [&] { SetText(&s, "SaveLogDayEdit", QStringLiteral("366")); }},
        {"当选择日志管理时,日志保留天数介于7与365,方便管理", "SaveLogDayEdit",
         [&] { SetText(&s, "SaveLogDayEdit", QStringLiteral("365")); }},
        {"当选中调用接口选项时,接口文件路径不能为空!", "InterfacePathEdit",
         [&] { SetText(&s, "InterfacePathEdit", QStringLiteral("/opt/接口/run.sh")); }},
        {"所播放的音频文件路径不能为空，成功音频文件或错误音频文件,\n \t\t\t\t\t至少需要配置一项!", "SuccessSoundEdit",
         [&] { SetText(&s, "ErrorSoundEdit", longPath); }},
        {"失败任务音频文件路径超长!", "ErrorSoundEdit", [&] { SetText(&s, "ErrorSoundEdit", QStringLiteral("/snd/失败.wav")); }},
    };
    // Each failed apply must raise exactly one error box with caption "错误", put the focus on the
    // named control, and leave config.ini unwritten.
    for (const Step& step : steps) {
        ForgetBoxes();
        EXPECT_FALSE(s.GeneralPage()->OnApply()) << step.box;
        ASSERT_EQ(prompter.boxes.size(), seenBoxes + 1) << step.box;
        const ui::Box& box = prompter.boxes.back();
        EXPECT_EQ(box.text, QString::fromUtf8(step.box));
        EXPECT_EQ(box.caption, QStringLiteral("错误"));
        EXPECT_EQ(box.icon, ui::BoxIcon::Error);
        EXPECT_TRUE(HasFocus(&s, step.focus)) << step.box;
        EXPECT_FALSE(platform::PathExists(CfgFile("config.ini"))) << "written after a failed check";
        step.mend();
    }
    SavePicture(&s, TestName());

    // Sounds on with only the failure sound set is enough. The engine runs without
    // a station id: there are no task databases of an earlier id to point out.
    ForgetBoxes();
    // With every fault mended the apply succeeds and no further box appears.
    ASSERT_TRUE(s.GeneralPage()->OnApply());
    EXPECT_EQ(TakeBox(), QString());
    // The id typed as "  A1 " is shown trimmed after the apply.
    EXPECT_EQ(Child<QLineEdit>(&s, "UserIdEdit")->text(), QStringLiteral("A1"));
    const StationConfig saved = ReadStationConfig(CfgFile("config.ini"));
    EXPECT_EQ(saved.USERID, "A1");
    // Addresses 1 and 2 are on and 3 was switched off, giving 1|2.
    // GeneralPageControlsFollowTheirCheckBoxes shows address 3 as bit 4.
    EXPECT_EQ(saved.UseIpPort, 3);
    // Port 1 was never typed: 7015 is the value the page started with.
    EXPECT_EQ(saved.Port1, 7015);
    EXPECT_EQ(saved.Port2, 65535);   // beyond a signed 16-bit number, accepted and kept
    EXPECT_EQ(saved.SaveLogDay, 365);
    EXPECT_EQ(saved.BackupPath, "/备份");
    EXPECT_EQ(saved.CallInterfacePath, "/opt/接口/run.sh");
    EXPECT_EQ(saved.PlayErrorPath, "/snd/失败.wav");
    EXPECT_EQ(saved.PlaySuccessPath, "");
}

// Boundary values that pass: each is saved and read back the same.
// The day's task databases belong to the station id the engine runs with: a
// changed id asks for them to be deleted (either answer goes on), but a first
// configuration, with no id before and no databases, asks nothing.
TEST_F(ConfigSheetTest, AChangedStationIdAsksAboutTheTaskDatabasesOnlyWhenThereWasOne) {
    // Five cases: no file, an empty id, the same id, and a changed id answered both No and Yes.
    // Either answer still lets the apply succeed.
    const struct {
        const char* running;   // nullptr: no config.ini at all
        const char* typed;
        bool asked;
        int answer;
    } cases[] = {{nullptr, "A1", false, 0},
                 {"", "A1", false, 0},
                 {"A1", "A1", false, 0},
                 {"A1", "A2", true, ui::kAnswerNo},
                 {"A1", "A2", true, ui::kAnswerYes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.running ? c.running : "(none)") + " -> " + c.typed);
        // Each case starts from its own config.ini and a fresh engine load. Otherwise the id saved
        // by the previous case would be the running one.
        platform::DeleteFileAt(CfgFile("config.ini"));
        if (c.running) folder.WriteConfig(c.running, {7015});
        LoadEngine();
        CConfigPropSheet& s = OpenSheet();
        SetText(&s, "UserIdEdit", QString::fromUtf8(c.typed));
        ForgetBoxes();
        // The answer applies only to this apply. It is cleared afterwards so later boxes get the
        // prompter's default.
        prompter.onBox = [&](const ui::Box&) { return c.answer; };
        // If the apply fails, the message shows whatever box it raised.
        ASSERT_TRUE(s.GeneralPage()->OnApply()) << TakeBox().toStdString();
        prompter.onBox = nullptr;
        if (c.asked) {
            ASSERT_EQ(prompter.boxes.size(), seenBoxes + 1);
            const ui::Box& box = prompter.boxes.back();
            EXPECT_EQ(box.text, QStringLiteral("本方的用户号已经修改，请删除本地文件任务库!"));
            EXPECT_EQ(box.caption, QStringLiteral("提示"));
            EXPECT_EQ(box.buttons, ui::BoxButtons::YesNo);
        } else {
            EXPECT_EQ(TakeBox(), QString());
        }
        EXPECT_EQ(ReadStationConfig(CfgFile("config.ini")).USERID, c.typed);
    }
}

TEST_F(ConfigSheetTest, GeneralPageAcceptsTheBoundaryValuesAndKeepsThemThroughAReload) {
    // 31 Chinese characters at 2 bytes each plus 'a' make 63 bytes, one under the 64 refused
    // above. The saved value is compared as UTF-8.
    const QString id63 = QString(31, QChar(0x4E2D)) + QLatin1Char('a');   // 63 bytes, 32 characters
    // 126 bytes: the longest path accepted, one less than the 127 refused.
    const QString path126 = QStringLiteral("/") + QString(125, QLatin1Char('p'));
    struct Case {
        const char* what;
        std::function<void(CConfigPropSheet&)> set;
        std::function<bool(const StationConfig&)> saved;
    };
    const Case cases[] = {
        {"id of 63 ASCII bytes", [](CConfigPropSheet& s) { SetText(&s, "UserIdEdit", QString(63, QLatin1Char('a'))); },
         [](const StationConfig& c) { return c.USERID == std::string(63, 'a'); }},
        {"id of 63 GBK bytes", [&](CConfigPropSheet& s) { SetText(&s, "UserIdEdit", id63); },
         [&](const StationConfig& c) { return c.USERID == id63.toStdString(); }},
        {"port 1", [](CConfigPropSheet& s) { SetText(&s, "PortEdit1", QStringLiteral("1")); },
         [](const StationConfig& c) { return c.Port1 == 1; }},
        {"port 65535", [](CConfigPropSheet& s) { SetText(&s, "PortEdit1", QStringLiteral("65535")); },
         [](const StationConfig& c) { return c.Port1 == 65535; }},
        {"log days 7", [](CConfigPropSheet& s) {
             SetChecked(&s, "DealLogCheck", true);
             SetText(&s, "SaveLogDayEdit", QStringLiteral("7"));
         },
         [](const StationConfig& c) { return c.IsDealLog == 1 && c.SaveLogDay == 7; }},
        {"log days 3 with clean-up off", [](CConfigPropSheet& s) { SetText(&s, "SaveLogDayEdit", QStringLiteral("3")); },
         [](const StationConfig& c) { return c.IsDealLog == 0 && c.SaveLogDay == 3; }},
        {"an address switched off is not looked at", [](CConfigPropSheet& s) {
             SetText(&s, "IpEdit4", QString());
             SetText(&s, "PortEdit4", QStringLiteral("0"));
         },
         [](const StationConfig& c) { return c.UseIpPort == 1; }},
        {"paths of 126 bytes", [&](CConfigPropSheet& s) {
             SetChecked(&s, "BackupCheck", true);
             for (const char* name : {"BackupPathEdit", "InterfacePathEdit", "SuccessSoundEdit", "ErrorSoundEdit"})
                 SetText(&s, name, path126);
         },
         [&](const StationConfig& c) {
             const std::string p = path126.toStdString();
             return c.BackupPath == p && c.CallInterfacePath == p && c.PlaySuccessPath == p && c.PlayErrorPath == p;
         }},
        {"sounds on with only the failure sound", [](CConfigPropSheet& s) {
             SetChecked(&s, "PlayMusicCheck", true);
             SetText(&s, "ErrorSoundEdit", QStringLiteral("/snd/e.wav"));
         },
         [](const StationConfig& c) { return c.IsPlayMusic == 1 && c.PlayErrorPath == "/snd/e.wav"; }},
    };
    // Every case rewrites config.ini and reloads, so a value saved by the previous case does not
    // carry over.
    for (const Case& c : cases) {
        folder.WriteConfig("A1", {7015});
        LoadEngine();
        CConfigPropSheet& s = OpenSheet();
        c.set(s);
        ForgetBoxes();
        EXPECT_TRUE(s.GeneralPage()->OnApply()) << c.what << ": " << TakeBox().toStdString();
        EXPECT_TRUE(c.saved(ReadStationConfig(CfgFile("config.ini")))) << c.what;
    }
}

TEST_F(ConfigSheetTest, CancelAsksFirstAndWritesNothing) {
    folder.WriteConfig("A1", {7015});
    LoadEngine();
    const std::string before = ReadCfg("config.ini");
    CConfigPropSheet& s = OpenSheet();
    SetText(&s, "UserIdEdit", QStringLiteral("B9"));
    // Answering No to the cancel question keeps the sheet open.
    prompter.onBox = [](const ui::Box&) { return ui::kAnswerNo; };
    ASSERT_TRUE(Press(&s, "CancelButton"));
    EXPECT_EQ(prompter.boxes.back().text, QStringLiteral("您确定要取消所做的修改吗？"));
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("提示"));
    EXPECT_EQ(prompter.boxes.back().icon, ui::BoxIcon::None);
    EXPECT_TRUE(s.isVisible());
    prompter.onBox = nullptr;
    // With onBox cleared, the second press is answered by the prompter's default, and the sheet
    // closes as rejected.
    ASSERT_TRUE(Press(&s, "CancelButton"));
    EXPECT_FALSE(s.isVisible());
    EXPECT_EQ(s.result(), QDialog::Rejected);
    // config.ini is byte-for-byte unchanged and detail.ini was never created.
    EXPECT_EQ(ReadCfg("config.ini"), before);
    EXPECT_FALSE(platform::PathExists(CfgFile("detail.ini")));
}

// The writers replace each file whole; one that cannot be written is shown and the
// sheet stays open on the general page.
TEST_F(ConfigSheetTest, OkWithAFileThatCannotBeWrittenKeepsTheSheetOpen) {
    folder.WriteConfig("A1", {7015});
    LoadEngine();
    const std::string before = ReadCfg("config.ini");
    // A folder stands where detail.ini must go, so writing that file fails.
    platform::CreateDirectories(CfgFile("detail.ini") + "/in-the-way");   // a folder where the file goes
    CConfigPropSheet& s = OpenSheet();
    // The contacts page is shown, so OK tries to write detail.ini.
    s.SetActivePage(1);
    ASSERT_TRUE(Press(&s, "OkButton"));
    EXPECT_TRUE(s.isVisible());
    // After the failure the sheet stays open and returns to the general page.
    EXPECT_EQ(s.ActivePage(), 0);
    EXPECT_EQ(TakeBox(), QStringLiteral("写配置文件[detail.ini]失败,参数配置没有保存,请检查后重试!"));
    EXPECT_EQ(prompter.boxes.back().icon, ui::BoxIcon::Error);
    EXPECT_GE(folder.CountLog("写配置文件["), 1u);

    // The inner folder is removed first, since only an empty folder can be removed.
    platform::RemoveEmptyDirectory(CfgFile("detail.ini") + "/in-the-way");
    platform::RemoveEmptyDirectory(CfgFile("detail.ini"));
    ASSERT_TRUE(Press(&s, "OkButton"));
    EXPECT_FALSE(s.isVisible());
    EXPECT_EQ(s.result(), QDialog::Accepted);
    // Because the contacts page was shown, the second OK writes the (empty) contact list into
    // config.ini.
    EXPECT_NE(ReadCfg("config.ini"), before);   // now with the (empty) contact list
}

// config.ini is written key by key into the file as it stands; the lists of
// contacts and business types only when their page was shown.
TEST_F(ConfigSheetTest, OkWritesTheListsOnlyOfThePagesShown) {
    WriteStation();
    // An extra key and a comment line are appended. Both must survive, since config.ini is updated
    // key by key.
    testing_support::WriteFile(CfgFile("config.ini"),
                               ReadCfg("config.ini") + "DDNaddr=10.0.0.1\n; a comment stays\n");
    LoadEngine();
    const std::string detailBefore = ReadCfg("detail.ini");
    CConfigPropSheet& s = OpenSheet();
    // Only the business-type page is shown, so only m_bAdvnChanged is set.
    s.SetActivePage(2);   // business types shown, contacts not
    ASSERT_TRUE(Press(&s, "OkButton"));
    ASSERT_EQ(s.result(), QDialog::Accepted);
    // detail.ini is untouched because the contacts page was never shown.
    EXPECT_EQ(ReadCfg("detail.ini"), detailBefore);
    const std::string config = ReadCfg("config.ini");
    EXPECT_NE(config.find("LinkUsers=B2,C3"), std::string::npos);
    // LinkUserCount is written only with the contact list. Its absence shows that list was
    // skipped, while AdvnCount shows the business types were written.
    EXPECT_EQ(config.find("LinkUserCount"), std::string::npos);
    EXPECT_NE(config.find("AdvnCount=1"), std::string::npos);
    EXPECT_NE(config.find("DDNaddr=10.0.0.1"), std::string::npos);
    EXPECT_NE(config.find("; a comment stays"), std::string::npos);
    // The business types come back from advn.ini as they were read.
    auto reread = ReadAdvnInfos(FolderLayout(folder.ProgramDir()).AdvnIni(), {"日报"}, g_context.Now());
    ASSERT_EQ(reread.size(), 1u);
    reread[0].LastTimerScan = g_context.m_advnInfos[0].LastTimerScan;
    EXPECT_EQ(reread[0], g_context.m_advnInfos[0]);
}

// Reading UseIpPort=17 as 16|1: address 1 is on, and 16 is kept through the save.
TEST_F(ConfigSheetTest, GeneralPageControlsFollowTheirCheckBoxes) {
    // Bit 16 is no address of this page: it is carried through.
    testing_support::WriteFile(CfgFile("config.ini"), "[CONFIG]\nUSERID=A1\nUseIpPort=17\nIpAddress1=127.0.0.1\n"
                                                      "IsPlayMusic=1\nPlaySuccessPath=/snd/ok.wav\n");
    LoadEngine();
    CConfigPropSheet& s = OpenSheet();
    QStringList groups;
    for (QGroupBox* g : s.GeneralPage()->findChildren<QGroupBox*>()) groups << g->title();
    EXPECT_EQ(groups, QStringList({"全局参数配置", "通信线路配置", "备份文件", "日志管理", "接口调用选项", "播放音频选项",
                                   "其它选项"}));
    // At set-up the edits follow their boxes; the browse buttons wait for a click.
    EXPECT_FALSE(Child<QLineEdit>(&s, "BackupPathEdit")->isEnabled());
    // At set-up only the edits follow their boxes. A browse button stays enabled even when its box
    // is off.
    EXPECT_TRUE(Child<QPushButton>(&s, "BackupPathBrowse")->isEnabled());
    EXPECT_TRUE(Child<QLineEdit>(&s, "SuccessSoundEdit")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(&s, "SaveLogDayEdit")->isEnabled());
    struct Rule {
        const char* box;
        std::vector<const char*> controls;
    } const rules[] = {
        {"AddressCheck3", {"IpEdit3", "PortEdit3"}},
        {"BackupCheck", {"BackupPathEdit", "BackupPathBrowse"}},
        {"DealLogCheck", {"SaveLogDayEdit"}},
        {"CallInterfaceCheck", {"InterfacePathEdit", "InterfacePathBrowse"}},
        {"PlayMusicCheck", {"SuccessSoundEdit", "SuccessSoundBrowse", "ErrorSoundEdit", "ErrorSoundBrowse"}},
    };
    for (const Rule& rule : rules) {
        // The sequence on, off, on checks both directions. It also leaves every box on, which is
        // why the paths and day count below must be filled in.
        for (bool on : {true, false, true}) {
            SetChecked(&s, rule.box, on);
            for (const char* control : rule.controls)
                EXPECT_EQ(Child<QWidget>(&s, control)->isEnabled(), on) << rule.box << " " << control;
        }
    }
    // With address 1 off and address 3 left on by the loop, the saved mask becomes 16|4.
    SetChecked(&s, "AddressCheck1", false);
    SetText(&s, "IpEdit3", QStringLiteral("127.0.0.3"));
    SetText(&s, "BackupPathEdit", QStringLiteral("/bak"));
    SetText(&s, "InterfacePathEdit", QStringLiteral("/bin/true"));
    // Log clean-up is on, so the day count must be between 7 and 365.
    SetText(&s, "SaveLogDayEdit", QStringLiteral("30"));
    SetChecked(&s, "ReReadEkeyCheck", true);
    ASSERT_TRUE(s.GeneralPage()->OnApply()) << TakeBox().toStdString();
    const StationConfig saved = ReadStationConfig(CfgFile("config.ini"));
    EXPECT_EQ(saved.UseIpPort, 16 | 4);
    EXPECT_EQ(saved.IpAddress3, "127.0.0.3");
    EXPECT_EQ(saved.IsReReadEkey, 1);
    EXPECT_EQ(saved.IsBackup, 1);
    // The station id did not change: nothing to point out.
    EXPECT_FALSE(prompter.SawBox(QStringLiteral("本方的用户号已经修改")));
    // The address switched off keeps its old lines.
    EXPECT_NE(ReadCfg("config.ini").find("IpAddress1=127.0.0.1"), std::string::npos);
}
