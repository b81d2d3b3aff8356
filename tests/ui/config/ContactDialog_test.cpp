// The contact page and the contact dialog: every check in its order, what a new
// or changed contact becomes in detail.ini and config.ini, the page's buttons.
#include <QPushButton>

#include "config/CommPropPage.h"
#include "config/DetailDlg.h"
#include "config/DetailPropPage.h"
#include "ConfigFixture.h"
#include "engine/config/ConfigLists.h"

using namespace uitest;

namespace {

// Each test starts from two contacts, B2 and C3, and one business type, 日报, whose send folder
// /data/out/daily is scanned with its sub-folders. The sheet shows them on its contact page.
class ContactDialogTest : public ConfigFixture {
protected:
    void SetUp() override {
        // The extra text holds config.ini's contact list B2,C3. SavedContacts reads detail.ini's
        // sections by that list, so the order of the ids here is the order of the contacts.
        folder.WriteConfig("A1", {7015}, "LinkUsers=B2,C3\nAdvnTypes=日报\n");
        // B2 has a scan window from 8:30 to 17:05 and a replace point at 9:05. C3 sends at 08:30
        // and 14:00 with compression and a force point at 6:00. The save test later checks that
        // these times come back unchanged.
        testing_support::WriteFile(CfgFile("detail.ini"),
                                   "[B2]\nUserName=乙站\nSendPath=/data/out/B2\nRecvPath=/data/in/B2\nScanTime=1\n"
                                   "BeginTime=830\nEndTime=1705\nReplaceDate=1\nReplaceHourMinPoint=905\n"
                                   "[C3]\nUserName=丙站\nSendPath=/data/out/C3\nRecvPath=/data/in/C3\nSendMode=1\n"
                                   "TimerSendTimes=08:30;14:00\nCompress=1\nForceDate=1\nForceHourMinPoint=600\n");
        // Every nesting check on a contact's send folder is made against this one folder,
        // /data/out/daily, which is scanned with its sub-folders (SubDir=1).
        testing_support::WriteFile(CfgFile("advn.ini"), "[日报]\nSendPath=/data/out/daily\nRecvPath=/data/in/daily\n"
                                                        "SubDir=1\nLinkUsers=B2,C3\n");
        LoadEngine();
        OpenSheet().SetActivePage(1);
    }

    CDetailPropPage* Page() { return sheet->ContactPage(); }

    // A record without the scan state the reader sets, to compare what the files hold.
    static CLinkUserInfo Settings(CLinkUserInfo u) {
        // With both scan fields zeroed, a record taken from the engine at start and one read again
        // after a save compare equal with ==, whatever scan state each read left.
        u.LastScanTick = 0;
        u.LastTimerScan = 0;
        return u;
    }
    std::vector<CLinkUserInfo> SavedContacts() {
        // config.ini is read first because its LinkUsers list decides which sections of detail.ini
        // are read, and in what order.
        const StationConfig c = ReadStationConfig(CfgFile("config.ini"));
        std::vector<CLinkUserInfo> users = ReadLinkUsers(CfgFile("detail.ini"), c.LinkUsers, 0);
        for (auto& u : users) u = Settings(u);
        return users;
    }

    // Runs the contact dialog of the page's add or modify button with fill.
    void OnContactDialog(std::function<void(CDetailDlg*)> fill) {
        // fill is captured by value because the lambda outlives this call. Any dialog other than
        // CDetailDlg is reported with its result untouched.
        prompter.onDialog = [fill](QDialog* dialog) {
            if (auto* d = qobject_cast<CDetailDlg*>(dialog)) fill(d);
            return dialog->result();
        };
    }
};

}  // namespace

// One add dialog is walked through every check in the order the dialog makes them. Each step
// expects exactly one box, focus on the field at fault, the dialog still open and no contact
// added. Its mend then clears that check and sets up the next one, so reordering the steps breaks
// the walk.
TEST_F(ContactDialogTest, EveryCheckInItsOrderWithItsBoxAndFocus) {
    // Index -1 opens the dialog for adding, as its title shows; index 0 in the later tests opens
    // B2 for modifying.
    CDetailDlg d(sheet.get(), Page(), -1);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("用户详细设置--添加"));
    SavePicture(&d, TestName() + QStringLiteral("-new"));
    QSet<QString> answerNo;
    // Only the current step's box is answered No, so a question step stops on that check. Every
    // other box gets Yes.
    prompter.onBox = [&](const ui::Box& box) { return answerNo.contains(box.text) ? ui::kAnswerNo : ui::kAnswerYes; };

    // One slash and 126 letters make 127 ASCII bytes, which the send and receive folder checks
    // below both refuse.
    const QString longFolder = QStringLiteral("/") + QString(126, QLatin1Char('f'));   // 127 bytes
    // Question steps expect caption 提示 and the question icon; all others expect 错误 and the error
    // icon.
    struct Step {
        const char* box;
        const char* focus;
        std::function<void()> mend;
        bool question = false;
    };
    const Step steps[] = {
        {"连接人小站号为空!", "UserIdEdit", [&] { SetText(&d, "UserIdEdit", QString(32, QChar(0x4E01))); }},
        {"连接人的小站号超长!", "UserIdEdit", [&] { SetText(&d, "UserIdEdit", QStringLiteral(" D4 ")); }},
        {"连接人机构简称为空!", "UserNameEdit", [&] { SetText(&d, "UserNameEdit", QString(64, QLatin1Char('n'))); }},
        {"连接人机构简称超长!", "UserNameEdit", [&] {
             // The custom wildcard in capitals is one not yet set, so the send folder is refused
             // next.
             SetText(&d, "UserNameEdit", QStringLiteral("丁站"));
             SetText(&d, "SendPathEdit", QStringLiteral("/data/out/<CUSTOM>"));
         }},
        {"发送目录中有尚未设置的用户自定义通配符!", "SendPathEdit", [&] {
             // Blanks only count as an empty send folder, but the receive folder's unset wildcard
             // is checked first.
             SetText(&d, "SendPathEdit", QStringLiteral("  "));
             // The lower-case <custom> that mends this step passes the wildcard check, so the next
             // stop is the empty send folder's question.
             SetText(&d, "RecvPathEdit", QStringLiteral("/data/in/<CUSTOM>/x"));
         }},
        {"接收目录中有尚未设置的用户自定义通配符!", "RecvPathEdit",
         [&] { SetText(&d, "RecvPathEdit", QStringLiteral("/data/in/<custom>")); }},
        {"文件发送目录为空,\n您确定该配置正确吗?", "SendPathEdit", [&] { SetText(&d, "SendPathEdit", longFolder); }, true},
        {"文件发送目录超长!", "SendPathEdit", [&] { SetText(&d, "SendPathEdit", QStringLiteral("/data/out/daily/D4")); }},
        {"按业务类型配置中已经包含有此发送目录,因是包含子目录发送,目录之间不能有包含关系", "SendPathEdit",
         [&] { SetText(&d, "SendPathEdit", QStringLiteral("/data/out/B2/")); }},
        {"按连接人类型配置中已经有此发送目录,不能有相同的发送目录", "SendPathEdit", [&] {
             // /data/out/B2/ with its trailing slash counted as B2's own folder; this plain
             // sibling passes, and a blank receive folder is refused next.
             SetText(&d, "SendPathEdit", QStringLiteral("/data/out/D4"));
             SetText(&d, "RecvPathEdit", QStringLiteral(" "));
         }},
        {"文件接收目录不能为空!", "RecvPathEdit", [&] { SetText(&d, "RecvPathEdit", longFolder); }},
        {"文件接收目录超长!", "RecvPathEdit", [&] {
             // The ordinary wildcards <USERID> and <YYYYMMDD> pass, while a scan frequency of 0 is
             // refused as under one minute.
             SetText(&d, "RecvPathEdit", QStringLiteral("/data/in/<USERID>/<YYYYMMDD>"));
             SetText(&d, "ScanFreqEdit", QStringLiteral("0"));
         }},
        {"发送间隔时间不应该小于1分钟", "ScanFreqEdit", [&] {
             SetText(&d, "ScanFreqEdit", QStringLiteral("5"));
             SetChecked(&d, "ScanTimeCheck", true);
             SetText(&d, "BeginHourEdit", QStringLiteral("25"));
         }},
        {"您设置的扫描开始时间不正确", "BeginHourEdit", [&] {
             // Hour 25 was refused for the start; minute 61 is refused next.
             SetText(&d, "BeginHourEdit", QStringLiteral("8"));
             SetText(&d, "BeginMinuteEdit", QStringLiteral("61"));
         }},
        {"您设置的扫描开始时间不正确", "BeginMinuteEdit", [&] {
             SetText(&d, "BeginMinuteEdit", QStringLiteral("30"));
             SetText(&d, "EndMinuteEdit", QStringLiteral("61"));
         }},
        {"您设置的扫描结束时间不正确", "EndMinuteEdit", [&] {
             // An end of 8:30 equals the start of 8:30, and an end that is not later than the
             // start is refused.
             SetText(&d, "EndHourEdit", QStringLiteral("8"));
             SetText(&d, "EndMinuteEdit", QStringLiteral("30"));
         }},
        {"扫描结束时间应该大于开始时间", "EndHourEdit", [&] {
             // Hour 24 for a replace point is still refused, unlike the end time.
             SetText(&d, "EndHourEdit", QStringLiteral("24"));   // 24:00 is a valid end
             SetText(&d, "EndMinuteEdit", QStringLiteral("0"));
             SetChecked(&d, "ReplaceCheck", true);
             SetText(&d, "ReplaceHourEdit", QStringLiteral("24"));
         }},
        {"您设置的时间点不正确", "ReplaceHourEdit", [&] {
             SetText(&d, "ReplaceHourEdit", QStringLiteral("23"));
             SetText(&d, "ReplaceMinuteEdit", QStringLiteral("59"));
             SetChecked(&d, "ForceCheck", true);
             SetText(&d, "ForceMinuteEdit", QStringLiteral("60"));
         }},
        {"您设置的时间点不正确", "ForceMinuteEdit", [&] {
             SetText(&d, "ForceHourEdit", QStringLiteral("6"));
             SetText(&d, "ForceMinuteEdit", QStringLiteral("5"));
             // Switching to the existing id C3 brings up the overwrite question, which is answered
             // No here.
             SetText(&d, "UserIdEdit", QStringLiteral("C3"));
         }},
        {"连接人小站号已经存在,\n您确定要覆盖原来的配置吗?", "UserIdEdit", [&] {
             SetText(&d, "UserIdEdit", QStringLiteral("D4"));
             Child<QAbstractButton>(&d, "TimedRadio")->click();
             // "x;25" holds no valid time, so the timed mode is refused.
             SetText(&d, "TimeListEdit", QStringLiteral("x;25"));   // no time in it
         }, true},
        {"请发送定时发送的时间点", "TimeListEdit", [&] { SetText(&d, "TimeListEdit", QStringLiteral("9:5;12:00")); }},
    };
    for (const Step& step : steps) {
        answerNo = {QString::fromUtf8(step.box)};
        // ForgetBoxes sets seenBoxes, the count the next line counts on from.
        ForgetBoxes();
        Press(&d, "OkButton");
        ASSERT_EQ(prompter.boxes.size(), seenBoxes + 1) << step.box;
        const ui::Box& box = prompter.boxes.back();
        EXPECT_EQ(box.text, QString::fromUtf8(step.box));
        EXPECT_EQ(box.caption, step.question ? QStringLiteral("提示") : QStringLiteral("错误")) << step.box;
        EXPECT_EQ(box.icon, step.question ? ui::BoxIcon::Question : ui::BoxIcon::Error) << step.box;
        EXPECT_TRUE(HasFocus(&d, step.focus)) << step.box;
        EXPECT_TRUE(d.isVisible()) << step.box;
        // The sheet's contact list grows only when the dialog accepts; no failed check may add to
        // it.
        EXPECT_EQ(sheet->m_contacts.size(), 2u) << step.box;
        step.mend();
    }
    SavePicture(&d, TestName() + QStringLiteral("-filled"));

    ForgetBoxes();
    Press(&d, "OkButton");
    // An empty TakeBox means the final OK raised no box at all.
    EXPECT_EQ(TakeBox(), QString());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_EQ(sheet->m_contacts.size(), 3u);
    const CLinkUserInfo& u = sheet->m_contacts[2];
    // The id entered as " D4 " is stored trimmed.
    EXPECT_EQ(u.UserID, "D4");
    EXPECT_EQ(u.UserName, "丁站");
    EXPECT_EQ(u.SendPath, "/data/out/D4");
    EXPECT_EQ(u.RecvPath, "/data/in/<USERID>/<YYYYMMDD>");
    EXPECT_EQ(u.SendMode, 1);
    // "9:5;12:00" parses to 905 and 1200, so a one-digit minute is accepted.
    EXPECT_EQ(u.TimerSendTimes, std::vector<int>({905, 1200}));
    EXPECT_EQ(u.SendScanFreq, 5);
    EXPECT_EQ(u.ScanTime, 1);
    EXPECT_EQ(u.BeginTime, 830);
    // The end of 24:00 is kept as 2400, not wrapped to 0.
    EXPECT_EQ(u.EndTime, 2400);
    EXPECT_EQ(u.ReplaceDate, 1);
    EXPECT_EQ(u.ReplaceHourMinPoint, 2359);
    EXPECT_EQ(u.ForceDate, 1);
    EXPECT_EQ(u.ForceHourMinPoint, 605);
    QTableWidget* list = Page()->List();
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(Cell(list, 2, 0), QStringLiteral("D4"));
    // The list shows times as H:MM without a leading zero on the hour, so 605 appears as "6:05".
    EXPECT_EQ(Cell(list, 2, 6), QStringLiteral("8:30"));
    EXPECT_EQ(Cell(list, 2, 7), QStringLiteral("24:00"));
    EXPECT_EQ(Cell(list, 2, 9), QStringLiteral("23:59"));
    EXPECT_EQ(Cell(list, 2, 12), QStringLiteral("6:05"));
}

// In modify mode, taking another contact's id is refused outright, whereas in add mode it is
// offered as an overwrite.
TEST_F(ContactDialogTest, AnExistingContactCannotTakeAnotherContactsId) {
    CDetailDlg d(sheet.get(), Page(), 0);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("用户详细设置--修改"));
    SetText(&d, "UserIdEdit", QStringLiteral("C3"));
    Press(&d, "OkButton");
    EXPECT_EQ(TakeBox(), QStringLiteral("连接人小站号已经存在"));
    EXPECT_TRUE(HasFocus(&d, "UserIdEdit"));
    // The same id in other letter case is another station.
    SetText(&d, "UserIdEdit", QStringLiteral("c3"));
    // "c3" differs from "C3" only in letter case and is accepted, which shows the id comparison is
    // case-sensitive.
    Press(&d, "OkButton");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(sheet->m_contacts[0].UserID, "c3");
    EXPECT_EQ(Cell(Page()->List(), 0, 0), QStringLiteral("c3"));
}

// Added through the page, then saved by the sheet's OK: the new section in
// detail.ini, the id in config.ini's list; the contacts that were only opened and
// confirmed come back with the same times.
TEST_F(ContactDialogTest, ANewContactIsWrittenToBothFilesAndOpenedContactsComeBackTheSame) {
    // These are taken from the engine before any dialog opens, so they show what the files held at
    // start.
    const std::vector<CLinkUserInfo> before = {Settings(g_context.m_linkUsers[0]), Settings(g_context.m_linkUsers[1])};
    // Each existing row is opened with Modify and confirmed with OK without any edit.
    for (int row = 0; row < 2; ++row) {
        OnContactDialog([](CDetailDlg* d) { Press(d, "OkButton"); });
        Page()->List()->selectRow(row);
        Child<QPushButton>(Page(), "ModifyButton")->click();
    }
    EXPECT_EQ(prompter.dialogs, std::vector<QString>({"DetailDlg", "DetailDlg"}));
    OnContactDialog([](CDetailDlg* d) {
        SetText(d, "UserIdEdit", QStringLiteral("D4"));
        SetText(d, "UserNameEdit", QStringLiteral("丁站"));
        SetText(d, "SendPathEdit", QStringLiteral("/data/out/D4"));
        SetText(d, "RecvPathEdit", QStringLiteral("/data/in/D4"));
        SetChecked(d, "CompressCheck", true);
        Press(d, "OkButton");
    });
    // The new contact D4 is added through the page's button, using the fill set just above.
    Page()->AddButton()->click();
    EXPECT_EQ(TakeBox(), QString());
    ASSERT_EQ(Page()->List()->rowCount(), 3);
    SavePicture(sheet.get(), TestName());
    // The sheet's OK writes both config.ini and detail.ini.
    ASSERT_TRUE(Press(sheet.get(), "OkButton"));
    ASSERT_EQ(sheet->result(), QDialog::Accepted);

    const std::string config = ReadCfg("config.ini");
    EXPECT_NE(config.find("LinkUserCount=3\n"), std::string::npos);
    EXPECT_NE(config.find("LinkUsers=B2,C3,D4\n"), std::string::npos);
    const std::string detail = ReadCfg("detail.ini");
    // Fields left untouched are written with their defaults, for example SendScanFreq=1,
    // EndTime=2400 and an empty TimerSendTimes.
    EXPECT_NE(detail.find("[D4]\nUserName=丁站\nSendPath=/data/out/D4\nRecvPath=/data/in/D4\nSubDir=0\nSendMode=0\n"
                          "SendScanFreq=1\nScanTime=0\nBeginTime=0\nEndTime=2400\nReplaceDate=0\n"
                          "ReplaceHourMinPoint=0\nCompress=1\nForceDate=0\nForceHourMinPoint=0\nTimerSendTimes=\n"),
              std::string::npos)
        << detail;
    const std::vector<CLinkUserInfo> saved = SavedContacts();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0], before[0]);
    EXPECT_EQ(saved[1], before[1]);
    // C3's timed points are written back in zero-padded HH:MM form, and B2's scan window as plain
    // numbers.
    EXPECT_NE(detail.find("TimerSendTimes=08:30;14:00"), std::string::npos);
    EXPECT_NE(detail.find("BeginTime=830\nEndTime=1705"), std::string::npos);
}

// A contact's send folder against the business type /data/out/daily (sub-folders
// scanned) and the contact B2 at /data/out/B2 (not scanned); folders are Linux
// names: exact, and /a does not hold /ab.
TEST_F(ContactDialogTest, NestedFoldersAreRefusedSiblingsAreNot) {
    // The change is made only to the sheet's copy, so the B2 cases test nesting against a contact
    // folder that is scanned.
    sheet->m_contacts[0].SubDir = 1;   // B2 scans its sub-folders
    struct Case {
        const char* folder;
        bool subDir;
        const char* box;   // null: accepted
    } const cases[] = {
        {"/data/out/daily/x", false, "按业务类型配置中已经包含有此发送目录,因是包含子目录发送,目录之间不能有包含关系"},
        {"/data/out/daily/x", true, nullptr},   // the contact's own sub-folders: the type keeps only its own
        {"/data/out", true, "此目录包含着按业务类型配置中的一个发送目录,因是包含子目录发送,目录之间不能有包含关系"},
        {"/data/out/daily", true, "此目录包含着按业务类型配置中的一个发送目录,因是包含子目录发送,目录之间不能有包含关系"},
        {"/data/out/daily/", false, "按业务类型配置中已经有此发送目录,不同配置方式,不能有相同的发送目录"},
        {"/data/out/dailyx", false, nullptr},
        {"/data/out/Daily", false, nullptr},
        {"/data/out/B2/y", false, "按连接人配置中已经包含有此发送目录,因是包含子目录发送,目录之间不能有包含关系"},
        {"/data/out/B", true, nullptr},
        {"/data/out/C3/z", false, nullptr},   // C3 does not scan sub-folders
        {"/data/out/C3/z", true, nullptr},
        {"/data/out/C", true, nullptr},
        {"/data", true, "此目录包含着按业务类型配置中的一个发送目录,因是包含子目录发送,目录之间不能有包含关系"},
    };
    // In /data/out/C3/z, C3 scans only its own folder, so there is no overlap. /data/out/B is no
    // parent of /data/out/B2 because folders compare by whole names. /data holds both the type's
    // folder and B2's, and the type's message is the one shown.
    for (const Case& c : cases) {
        CDetailDlg d(sheet.get(), Page(), -1);
        d.show();
        SetText(&d, "UserIdEdit", QStringLiteral("D4"));
        SetText(&d, "UserNameEdit", QStringLiteral("丁站"));
        SetText(&d, "SendPathEdit", QString::fromUtf8(c.folder));
        SetText(&d, "RecvPathEdit", QStringLiteral("/data/in/D4"));
        SetChecked(&d, "SubDirCheck", c.subDir);
        ForgetBoxes();
        Press(&d, "OkButton");
        EXPECT_EQ(TakeBox(), c.box ? QString::fromUtf8(c.box) : QString()) << c.folder << " " << c.subDir;
        // Removing an accepted D4 lets the next case see only B2 and C3 again; otherwise D4 would
        // exist, along with its folder.
        if (d.result() == QDialog::Accepted) sheet->m_contacts.pop_back();
    }
}

TEST_F(ContactDialogTest, PageButtonsModifyDeleteAndTheLimitOfThreeHundred) {
    QPushButton* modify = Child<QPushButton>(Page(), "ModifyButton");
    QPushButton* remove = Child<QPushButton>(Page(), "DeleteButton");
    QTableWidget* list = Page()->List();
    // With no row selected, both buttons only show a box. With every row selected, modify refuses.
    // No dialog opens in any of these cases.
    list->clearSelection();
    modify->click();
    EXPECT_EQ(TakeBox(), QStringLiteral("请先选择一个用户,然后修改"));
    remove->click();
    EXPECT_EQ(TakeBox(), QStringLiteral("请先选择连接人,然后删除"));
    list->selectAll();
    modify->click();
    EXPECT_EQ(TakeBox(), QStringLiteral("请每次修改一个用户的配置"));
    EXPECT_TRUE(prompter.dialogs.empty());

    // A double click on one row opens it.
    OnContactDialog([](CDetailDlg* d) { d->reject(); });
    list->selectRow(1);
    // The signal is emitted directly, so the page's double-click handler runs without a real mouse
    // event.
    Q_EMIT list->cellDoubleClicked(1, 0);
    EXPECT_EQ(prompter.dialogs, std::vector<QString>({"DetailDlg"}));

    // Three rows selected, No for the middle one: only that one stays.
    for (const char* id : {"D4", "E5"}) {
        CLinkUserInfo u;
        u.UserID = id;
        sheet->m_contacts.push_back(u);
    }
    // FillList rebuilds the rows from m_contacts, so the two records pushed here appear as rows 2
    // and 3.
    Page()->FillList();
    list->clearSelection();
    // MultiSelection makes each selectRow add to the selection instead of replacing it.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    for (int row : {1, 2, 3}) list->selectRow(row);
    prompter.onBox = [](const ui::Box& box) {
        return box.text.contains(QStringLiteral("D4")) ? ui::kAnswerNo : ui::kAnswerYes;
    };
    ForgetBoxes();
    remove->click();
    // One question is shown per selected row (C3, D4, E5). D4 is answered No, so C3 and E5 are
    // removed and B2 and D4 remain.
    ASSERT_EQ(prompter.boxes.size(), seenBoxes + 3);
    EXPECT_EQ(prompter.boxes[seenBoxes].text, QStringLiteral("您确定要删除连接人C3和其相关的配置吗?"));
    EXPECT_EQ(prompter.boxes[seenBoxes].icon, ui::BoxIcon::None);
    EXPECT_EQ(prompter.boxes[seenBoxes].buttons, ui::BoxButtons::YesNo);
    std::vector<std::string> ids;
    for (const auto& u : sheet->m_contacts) ids.push_back(u.UserID);
    EXPECT_EQ(ids, std::vector<std::string>({"B2", "D4"}));
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(Cell(list, 1, 0), QStringLiteral("D4"));
    // The business type still lists C3: it is the user's to change.
    EXPECT_EQ(sheet->m_advnTypes[0].LinkUsers, std::vector<std::string>({"B2", "C3"}));

    // 300 contacts: the add button refuses; overwriting one through the question
    // adds nothing.
    prompter.onBox = nullptr;
    // The list is filled to 299 so that the dialog below adds the 300th contact.
    while (sheet->m_contacts.size() < 299) {
        CLinkUserInfo u;
        u.UserID = "X" + std::to_string(sheet->m_contacts.size());
        sheet->m_contacts.push_back(u);
    }
    OnContactDialog([](CDetailDlg* d) {
        SetText(d, "UserIdEdit", QStringLiteral("F300"));
        SetText(d, "UserNameEdit", QStringLiteral("第三百"));
        SetText(d, "RecvPathEdit", QStringLiteral("/in/F300"));
        Press(d, "OkButton");   // an empty send folder, accepted after Yes
    });
    Page()->AddButton()->click();
    ASSERT_EQ(sheet->m_contacts.size(), 300u);
    EXPECT_EQ(sheet->m_contacts.back().SendPath, "");
    ForgetBoxes();
    // At 300 contacts the add button only shows the limit box.
    Page()->AddButton()->click();
    EXPECT_EQ(TakeBox(), QStringLiteral("已经达到最大连接人数目,不能继续添加!"));
    // Opened directly instead of through the add button, the dialog takes B2's id. With no answer
    // hook set, the overwrite question is accepted, and record 0 is replaced in place, so the
    // count stays 300.
    CDetailDlg d(sheet.get(), Page(), -1);
    d.show();
    SetText(&d, "UserIdEdit", QStringLiteral("B2"));
    SetText(&d, "UserNameEdit", QStringLiteral("新乙站"));
    SetText(&d, "RecvPathEdit", QStringLiteral("/in/B2new"));
    SetText(&d, "SendPathEdit", QStringLiteral("/out/B2new"));
    Press(&d, "OkButton");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(sheet->m_contacts.size(), 300u);
    EXPECT_EQ(sheet->m_contacts[0].UserName, "新乙站");
    EXPECT_EQ(Cell(list, 0, 1), QStringLiteral("新乙站"));
}

// "根据规则生成或者修改设置": the default rules with this contact's id and name, and
// the default schedule; the date wildcards stay for the engine.
TEST_F(ContactDialogTest, FoldersFromTheDefaultRules) {
    sheet->m_config.SendPathRule = "/data/out/<USERID>";
    sheet->m_config.RecvPathRule = "/data/in/<USERNAME>/<YYYYMMDD>";
    sheet->m_config.SendMode = 1;
    sheet->m_config.TimerSendTimes = {700, 1930};
    sheet->m_config.SubDir = 1;
    CDetailDlg d(sheet.get(), Page(), -1);
    d.show();
    SetText(&d, "UserIdEdit", QStringLiteral("D4"));
    SetText(&d, "UserNameEdit", QStringLiteral("丁站"));
    SetChecked(&d, "CompressCheck", true);
    Child<QPushButton>(&d, "ApplyRulesButton")->click();
    EXPECT_EQ(TakeBox(), QString());
    EXPECT_EQ(Child<QLineEdit>(&d, "SendPathEdit")->text(), QStringLiteral("/data/out/D4"));
    EXPECT_EQ(Child<QLineEdit>(&d, "RecvPathEdit")->text(), QStringLiteral("/data/in/丁站/<YYYYMMDD>"));
    // The rules' times 700 and 1930 are shown as "07:00;19:30". Because the send mode is 1
    // (timed), the time list is enabled and the scan frequency is greyed.
    EXPECT_EQ(Child<QLineEdit>(&d, "TimeListEdit")->text(), QStringLiteral("07:00;19:30"));
    EXPECT_TRUE(Child<QLineEdit>(&d, "TimeListEdit")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(&d, "ScanFreqEdit")->isEnabled());
    EXPECT_TRUE(Child<QCheckBox>(&d, "SubDirCheck")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(&d, "CompressCheck")->isChecked());   // not the rules' to change

    // An empty rule asks first; No keeps the folder.
    sheet->m_config.SendPathRule.clear();
    // Only the empty-rule question is asked here, and it is answered No, so nothing is applied.
    prompter.onBox = [](const ui::Box&) { return ui::kAnswerNo; };
    Child<QPushButton>(&d, "ApplyRulesButton")->click();
    EXPECT_EQ(TakeBox(), QStringLiteral("发送文件路径规则为空,\n您确定更改当前配置吗?"));
    EXPECT_EQ(Child<QLineEdit>(&d, "SendPathEdit")->text(), QStringLiteral("/data/out/D4"));
}
