// The business-type page and dialog: the linked contacts and ">>"/"<<", every
// check in its order, where it differs from the contact dialog, and what a new
// business type becomes in advn.ini and config.ini.
#include <QPushButton>

#include "config/AdvPropPage.h"
#include "config/AdvnDlg.h"
#include "ConfigFixture.h"

using namespace uitest;

namespace {

// Station A1 with three contacts, B2, C3 and D4, and two business types. The first type, 日报, links
// Q7 and R8, which no contact section names; the send and receive folders here are the ones the
// folder checks below run into.
class BusinessTypeDialogTest : public ConfigFixture {
protected:
    // The three files are written before LoadEngine reads them, and the sheet is opened only after
    // that, so the page and the dialogs are built from these values.
    void SetUp() override {
        folder.WriteConfig("A1", {7015}, "LinkUsers=B2,C3,D4\nAdvnTypes=日报,月报\n");
        // C3 sends with its subfolders (SubDir=1), so any folder under /data/out/C3 clashes with
        // it; D4 has no send folder at all.
        testing_support::WriteFile(CfgFile("detail.ini"),
                                   "[B2]\nUserName=乙站\nSendPath=/data/out/B2\nRecvPath=/data/in/B2\n"
                                   "[C3]\nUserName=丙站\nSendPath=/data/out/C3\nRecvPath=/data/in/C3\nSubDir=1\n"
                                   "[D4]\nUserName=丁站\nRecvPath=/data/in/D4\n");
        // 日报 sends /data/out/daily with subfolders and has a scan window from 905 to 1800 and a
        // replace point of 700; 月报 has no scan window and sends at set times.
        testing_support::WriteFile(CfgFile("advn.ini"),
                                   "[日报]\nSendPath=/data/out/daily\nRecvPath=/data/in/daily\nSubDir=1\n"
                                   "LinkUsers=B2,Q7,C3,R8\nDemo=每日报表\nScanTime=1\nBeginTime=905\nEndTime=1800\n"
                                   "ReplaceDate=1\nReplaceHourMinPoint=700\n"
                                   "[月报]\nSendPath=/data/out/monthly\nRecvPath=/data/in/monthly\nLinkUsers=D4\n"
                                   "SendMode=1\nTimerSendTimes=23:00\n");
        LoadEngine();
        OpenSheet().SetActivePage(2);
    }
    CAdvPropPage* Page() { return sheet->BusinessTypePage(); }

    // Selects the rows of a contact list (several at once).
    static void SelectRows(QTableWidget* table, std::initializer_list<int> rows) {
        // selectRow on its own replaces the selection. In MultiSelection mode it adds to it
        // instead, so every listed row ends up selected, and the default mode is restored
        // afterwards.
        table->clearSelection();
        table->setSelectionMode(QAbstractItemView::MultiSelection);
        for (int r : rows) table->selectRow(r);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    static QStringList Ids(QTableWidget* table) {
        QStringList ids;
        // Column 0 holds the contact id.
        for (int r = 0; r < table->rowCount(); ++r) ids << Cell(table, r, 0);
        return ids;
    }
};

}  // namespace

// Linked ids that are no longer contacts are pointed out, one box each, and left
// out; saving keeps the others.
TEST_F(BusinessTypeDialogTest, MissingLinkedContactsAreReportedAndDropped) {
    QTableWidget* list = Page()->List();
    ASSERT_EQ(list->rowCount(), 2);
    // The page shows the link list as read from the file, Q7 and R8 included; only the dialog
    // drops them. Column 6 shows 905 as 9:05, and column 10 shows 700 as 7:00.
    EXPECT_EQ(Cell(list, 0, 1), QStringLiteral("B2,Q7,C3,R8"));
    EXPECT_EQ(Cell(list, 0, 6), QStringLiteral("9:05"));
    EXPECT_EQ(Cell(list, 0, 10), QStringLiteral("7:00"));
    EXPECT_EQ(Cell(list, 1, 6), QString());   // no scan window
    // Index 0 edits the first type. The missing-contact warnings come while the dialog is being
    // built, before the test presses anything.
    CAdvnDlg d(sheet.get(), Page(), 0);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("业务类型设置--修改"));
    ASSERT_EQ(prompter.boxes.size(), 2u);
    EXPECT_EQ(prompter.boxes[0].text, QStringLiteral("连接人Q7不存在或者已经删除！"));
    EXPECT_EQ(prompter.boxes[0].caption, QStringLiteral("注意"));
    EXPECT_EQ(prompter.boxes[0].icon, ui::BoxIcon::Warning);
    EXPECT_EQ(prompter.boxes[1].text, QStringLiteral("连接人R8不存在或者已经删除！"));
    EXPECT_EQ(Ids(d.AllContacts()), QStringList({"B2", "C3", "D4"}));
    EXPECT_EQ(Ids(d.LinkedContacts()), QStringList({"B2", "C3"}));
    EXPECT_EQ(Cell(d.LinkedContacts(), 1, 1), QStringLiteral("丙站"));
    EXPECT_EQ(Child<QLineEdit>(&d, "BeginHourEdit")->text(), QStringLiteral("9"));
    EXPECT_EQ(Child<QLineEdit>(&d, "BeginMinuteEdit")->text(), QStringLiteral("5"));
    EXPECT_TRUE(Child<QLineEdit>(&d, "ReplaceHourEdit")->isEnabled());
    SavePicture(&d, TestName());
    // Forgetting the earlier boxes means that TakeBox on a failed save can report only a box
    // raised by OK.
    ForgetBoxes();
    Press(&d, "OkButton");
    ASSERT_EQ(d.result(), QDialog::Accepted) << TakeBox().toStdString();
    // The saved list keeps only the linked ids that are still contacts, and the times come back
    // unchanged.
    EXPECT_EQ(sheet->m_advnTypes[0].LinkUsers, std::vector<std::string>({"B2", "C3"}));
    EXPECT_EQ(sheet->m_advnTypes[0].BeginTime, 905);
    EXPECT_EQ(sheet->m_advnTypes[0].ReplaceHourMinPoint, 700);
    EXPECT_EQ(Cell(Page()->List(), 0, 1), QStringLiteral("B2,C3"));
}

TEST_F(BusinessTypeDialogTest, LinkedContactsMoveWithTheTwoButtons) {
    // Index -1 opens the dialog to add a new type, as its title shows.
    CAdvnDlg d(sheet.get(), Page(), -1);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("业务类型设置--添加"));
    QPushButton* add = Child<QPushButton>(&d, "AddLinkButton");
    QPushButton* remove = Child<QPushButton>(&d, "RemoveLinkButton");
    EXPECT_EQ(add->text(), QStringLiteral(">>"));
    EXPECT_EQ(remove->text(), QStringLiteral("<<"));
    // With no row selected, each button only raises its box.
    add->click();
    EXPECT_EQ(TakeBox(), QStringLiteral("请先选择用户,然后添加"));
    remove->click();
    EXPECT_EQ(TakeBox(), QStringLiteral("请先选择用户,然后删除"));

    // Each selected row goes to the top of the linked list.
    SelectRows(d.AllContacts(), {0, 2});
    add->click();
    EXPECT_EQ(TakeBox(), QString());
    EXPECT_EQ(Ids(d.LinkedContacts()), QStringList({"D4", "B2"}));
    // A contact already linked stops the move there; the rows before it moved.
    SelectRows(d.AllContacts(), {1, 2});
    add->click();
    EXPECT_EQ(TakeBox(), QStringLiteral("您选择的用户已经存在"));
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("提示"));
    EXPECT_EQ(prompter.boxes.back().icon, ui::BoxIcon::Warning);
    EXPECT_EQ(Ids(d.LinkedContacts()), QStringList({"C3", "D4", "B2"}));
    // Rows 0 and 2 of the linked list are C3 and B2, so only D4 is left.
    SelectRows(d.LinkedContacts(), {0, 2});
    remove->click();
    EXPECT_EQ(TakeBox(), QString());
    EXPECT_EQ(Ids(d.LinkedContacts()), QStringList({"D4"}));
    EXPECT_EQ(Cell(d.LinkedContacts(), 0, 1), QStringLiteral("丁站"));
    SavePicture(&d, TestName());
}

TEST_F(BusinessTypeDialogTest, EveryCheckInItsOrderWithItsBoxAndFocus) {
    CAdvnDlg d(sheet.get(), Page(), -1);
    d.show();
    QSet<QString> answerNo;
    // The answer is No only to the box the current step expects. That makes each question block
    // the save, and any other question is answered Yes.
    prompter.onBox = [&](const ui::Box& box) { return answerNo.contains(box.text) ? ui::kAnswerNo : ui::kAnswerYes; };
    // A 127-byte folder is rejected as too long, both as the send folder and as the receive
    // folder.
    const QString longFolder = QStringLiteral("/") + QString(126, QLatin1Char('f'));   // 127 bytes
    struct Step {
        const char* box;
        const char* focus;   // null: the focus is not moved
        std::function<void()> mend;
        bool question = false;
    };
    // Each step names the box that OK raises next. Its mend fixes that fault and sets up the next
    // one, so the order of the list is the order in which the dialog makes its checks.
    const Step steps[] = {
        {"业务类型名称不可为空!", "AdvnNameEdit", [&] { SetText(&d, "AdvnNameEdit", QString(64, QLatin1Char('t'))); }},
        {"业务类型名称超长!", "AdvnNameEdit", [&] {
             SetText(&d, "AdvnNameEdit", QString(63, QLatin1Char('t')));
             SetText(&d, "DemoEdit", QString(128, QChar(0x8BF4)) + QLatin1Char('x'));   // 257 bytes
         }},
        {"业务类型描述超长!", "DemoEdit", [&] {
             // 255 bytes: what the file keeps of a description.
             SetText(&d, "DemoEdit", QString(127, QChar(0x8BF4)) + QLatin1Char('x'));
         }},
        {"没有选择该业务类型的连接人!", nullptr, [&] {
             // Linking B2 passes the contact check. <CUSTOM> is a wildcard that has no value set,
             // so the send folder fails next.
             d.AllContacts()->selectRow(0);
             Child<QPushButton>(&d, "AddLinkButton")->click();
             SetText(&d, "SendPathEdit", QStringLiteral("/out/<CUSTOM>"));
         }},
        {"发送目录中有尚未设置的用户自定义通配符!", "SendPathEdit", [&] {
             SetText(&d, "SendPathEdit", QString());
             SetText(&d, "RecvPathEdit", QStringLiteral("/in/<CUSTOM>"));
         }},
        {"接收目录中有尚未设置的用户自定义通配符!", "RecvPathEdit", [&] { SetText(&d, "RecvPathEdit", QString()); }},
        {"文件发送目录为空,\n您确定该配置正确吗?", "SendPathEdit", [&] { SetText(&d, "SendPathEdit", longFolder); }, true},
        {"文件发送目录超长!", "SendPathEdit", [&] { SetText(&d, "SendPathEdit", QStringLiteral("/data/out/C3/x")); }},
        {"按连接人配置中已经包含有此发送目录,因是包含子目录发送,目录之间不能有包含关系", "SendPathEdit", [&] {
             // This is B2's own send folder, so the next check finds the same folder already set
             // up by contact.
             SetText(&d, "SendPathEdit", QStringLiteral("/data/out/B2"));
             SetChecked(&d, "SubDirCheck", true);
         }},
        {"按连接人配置中已经有此发送目录,不同配置方式,不能有相同的发送目录", "SendPathEdit",
         [&] { SetText(&d, "SendPathEdit", QStringLiteral("/data/out")); }},
        {"此目录包含着按连接人配置中的一个发送目录,因是包含子目录发送,目录之间不能有包含关系", "SendPathEdit", [&] {
             SetChecked(&d, "SubDirCheck", false);
             // This folder lies inside 日报's folder, which sends with its subfolders; after that,
             // /data/out/monthly is the same folder as 月报's.
             SetText(&d, "SendPathEdit", QStringLiteral("/data/out/daily/sub"));
         }},
        {"按业务类型配置中已经包含有此发送目录,因是包含子目录发送,目录之间不能有包含关系", "SendPathEdit",
         [&] { SetText(&d, "SendPathEdit", QStringLiteral("/data/out/monthly")); }},
        {"按业务类型配置中已经有此发送目录,不能有相同的发送目录", "SendPathEdit",
         [&] { SetText(&d, "SendPathEdit", QStringLiteral("/data/out/weekly")); }},
        {"文件接收目录不能为空!", "RecvPathEdit", [&] { SetText(&d, "RecvPathEdit", longFolder); }},
        {"文件接收目录超长!", "RecvPathEdit", [&] {
             SetText(&d, "RecvPathEdit", QStringLiteral("/data/in/weekly"));
             // With the receive folder valid, the name 月报 now clashes with the existing type and
             // brings up the overwrite question, which is answered No.
             SetText(&d, "AdvnNameEdit", QStringLiteral("月报"));
         }},
        {"业务类型名称已经存在,\n您确定要覆盖原来的配置吗?", "AdvnNameEdit", [&] {
             SetText(&d, "AdvnNameEdit", QStringLiteral("周报"));
             SetChecked(&d, "ScanTimeCheck", true);
             // With the scan window turned on, a window running from 18 to 9 fails because the end
             // must come after the start.
             SetText(&d, "BeginHourEdit", QStringLiteral("18"));
             SetText(&d, "EndHourEdit", QStringLiteral("9"));
         }, true},
        {"扫描结束时间应该大于开始时间", "EndHourEdit", [&] {
             SetText(&d, "BeginHourEdit", QStringLiteral("9"));
             SetText(&d, "EndHourEdit", QStringLiteral("18"));
             SetChecked(&d, "ReplaceCheck", true);
             SetText(&d, "ReplaceHourEdit", QStringLiteral("24"));
         }},
        {"您设置的时间点不正确", "ReplaceHourEdit", [&] {
             SetText(&d, "ReplaceHourEdit", QStringLiteral("8"));
             // Choosing timed sending with an empty list of times makes the times field the next
             // check.
             Child<QAbstractButton>(&d, "TimedRadio")->click();
         }},
        {"请发送定时发送的时间点", "TimeListEdit", [&] {
             SetText(&d, "TimeListEdit", QStringLiteral("10:00"));
             // Unlike a contact, a business type may keep an interval of 0.
             Child<QAbstractButton>(&d, "IntervalRadio")->click();
             SetText(&d, "ScanFreqEdit", QStringLiteral("0"));
             SetChecked(&d, "MultSendCheck", true);
         }},
    };
    // For every check there is exactly one new box. The number of types stays at two, so no failed
    // or refused OK saves anything.
    for (const Step& step : steps) {
        answerNo = {QString::fromUtf8(step.box)};
        ForgetBoxes();
        QWidget* focusBefore = d.focusWidget();
        Press(&d, "OkButton");
        ASSERT_EQ(prompter.boxes.size(), seenBoxes + 1) << step.box;
        const ui::Box& box = prompter.boxes.back();
        EXPECT_EQ(box.text, QString::fromUtf8(step.box));
        EXPECT_EQ(box.caption, step.question ? QStringLiteral("提示") : QStringLiteral("错误")) << step.box;
        if (step.focus)
            EXPECT_TRUE(HasFocus(&d, step.focus)) << step.box;
        else
            EXPECT_EQ(d.focusWidget(), focusBefore) << step.box;
        EXPECT_EQ(sheet->m_advnTypes.size(), 2u) << step.box;
        step.mend();
    }
    ForgetBoxes();
    Press(&d, "OkButton");
    ASSERT_EQ(d.result(), QDialog::Accepted) << TakeBox().toStdString();
    ASSERT_EQ(sheet->m_advnTypes.size(), 3u);
    // The new type is added after the two that were read. Its "10:00" is stored as 1000 and
    // replace hour 8 as 800. The interval radio, clicked last, sets SendMode to 0.
    const CAdvnInfo& a = sheet->m_advnTypes[2];
    EXPECT_EQ(a.AdvnName, "周报");
    EXPECT_EQ(a.Demo, (QString(127, QChar(0x8BF4)) + QLatin1Char('x')).toStdString());
    EXPECT_EQ(a.SendScanFreq, 0);
    EXPECT_EQ(a.MultSend, 1);
    EXPECT_EQ(a.SendMode, 0);
    EXPECT_EQ(a.TimerSendTimes, std::vector<int>({1000}));
    EXPECT_EQ(a.LinkUsers, std::vector<std::string>({"B2"}));
    EXPECT_EQ(a.ReplaceHourMinPoint, 800);
}

// Saved by the sheet's OK: the section in advn.ini and the name in config.ini's
// list; the other types come back as they were read.
TEST_F(BusinessTypeDialogTest, ANewBusinessTypeIsWrittenToAdvnIniAndConfigIni) {
    // The hook fills in the dialog that the page's Add button opens. C3 is added first and B2
    // second; each goes to the top, which gives B2,C3.
    prompter.onDialog = [](QDialog* dialog) {
        if (auto* d = qobject_cast<CAdvnDlg*>(dialog)) {
            SetText(d, "AdvnNameEdit", QStringLiteral("周报"));
            SetText(d, "DemoEdit", QStringLiteral("每周一次"));
            d->AllContacts()->selectRow(1);
            Child<QPushButton>(d, "AddLinkButton")->click();
            d->AllContacts()->selectRow(0);
            Child<QPushButton>(d, "AddLinkButton")->click();
            SetText(d, "SendPathEdit", QStringLiteral("/srv/weekly"));
            SetText(d, "RecvPathEdit", QStringLiteral("/srv/in/weekly"));
            SetChecked(d, "CompressCheck", true);
            SavePicture(d, TestName() + QStringLiteral("-filled"));
            Press(d, "OkButton");
        }
        return dialog->result();
    };
    Page()->AddButton()->click();
    EXPECT_EQ(TakeBox(), QString());
    ASSERT_EQ(Page()->List()->rowCount(), 3);
    EXPECT_EQ(Cell(Page()->List(), 2, 1), QStringLiteral("B2,C3"));
    SavePicture(sheet.get(), TestName());
    // Only the sheet's OK writes the files; the dialog's OK changed only the sheet's list.
    ASSERT_TRUE(Press(sheet.get(), "OkButton"));
    ASSERT_EQ(sheet->result(), QDialog::Accepted);

    const std::string config = ReadCfg("config.ini");
    EXPECT_NE(config.find("AdvnTypes=日报,月报,周报\n"), std::string::npos) << config;
    EXPECT_NE(config.find("AdvnCount=3\n"), std::string::npos) << config;
    const std::string advn = ReadCfg("advn.ini");
    // The fields the test never touched are written with their defaults, among them SendScanFreq=1
    // and EndTime=2400.
    EXPECT_NE(advn.find("[周报]\nSendPath=/srv/weekly\nRecvPath=/srv/in/weekly\nSubDir=0\nMultSend=0\nSendMode=0\n"
                        "SendScanFreq=1\nScanTime=0\nBeginTime=0\nEndTime=2400\nTimerSendTimes=\nReplaceDate=0\n"
                        "ReplaceHourMinPoint=0\nCompress=1\nLinkUserCount=2\nLinkUsers=B2,C3\nDemo=每周一次\n"),
              std::string::npos)
        << advn;
    // 日报 was never opened in a dialog, so it is written back with Q7 and R8 still in it.
    const auto reread = ReadAdvnInfos(CfgFile("advn.ini"), {"日报", "月报"}, 0);
    EXPECT_EQ(reread[0].LinkUsers, std::vector<std::string>({"B2", "Q7", "C3", "R8"}));   // not opened: kept
    EXPECT_EQ(reread[1].TimerSendTimes, std::vector<int>({2300}));
    EXPECT_EQ(reread[1].SendMode, 1);
}

TEST_F(BusinessTypeDialogTest, PageButtonsAndTheLimitOfThreeHundred) {
    QTableWidget* list = Page()->List();
    list->clearSelection();
    Child<QPushButton>(Page(), "ModifyButton")->click();
    EXPECT_EQ(TakeBox(), QStringLiteral("请先选择一个业务类型,然后修改"));
    Child<QPushButton>(Page(), "DeleteButton")->click();
    EXPECT_EQ(TakeBox(), QStringLiteral("请先选择业务类型,然后删除"));
    EXPECT_EQ(Child<QPushButton>(Page(), "DeleteButton")->text(), QStringLiteral("删除(D)"));
    list->selectAll();
    Child<QPushButton>(Page(), "ModifyButton")->click();
    EXPECT_EQ(TakeBox(), QStringLiteral("请每次修改一个业务类型的配置"));
    // With both types selected, Delete asks once for each. Only 日报's box is answered No, so only
    // 月报 is removed.
    prompter.onBox = [](const ui::Box& box) {
        return box.text.contains(QStringLiteral("日报")) ? ui::kAnswerNo : ui::kAnswerYes;
    };
    Child<QPushButton>(Page(), "DeleteButton")->click();
    EXPECT_EQ(prompter.boxes.back().text, QStringLiteral("您确定要删除业务类型月报和其相关的配置吗?"));
    ASSERT_EQ(sheet->m_advnTypes.size(), 1u);
    EXPECT_EQ(sheet->m_advnTypes[0].AdvnName, "日报");
    ASSERT_EQ(list->rowCount(), 1);

    while (sheet->m_advnTypes.size() < 300) sheet->m_advnTypes.push_back(CAdvnInfo());
    ForgetBoxes();
    Page()->AddButton()->click();
    EXPECT_EQ(TakeBox(), QStringLiteral("已经达到最大业务类型数目,不能继续添加!"));

    // Without contacts the dialog says so first, and still opens.
    sheet->m_contacts.clear();
    // The dialog's constructor raises this box when the sheet has no contacts.
    CAdvnDlg d(sheet.get(), Page(), -1);
    EXPECT_EQ(TakeBox(), QStringLiteral("请先配置连接人信息，然后再配置业务类型"));
}
