// The default-rule dialog: what counts as a change, its checks, the rules copied
// into every contact (a contact whose folders would not fit keeps its own), the
// wildcard help, and the folder chooser behind every "..." button.
#include <QLabel>
#include <QPushButton>

#include "config/CommPropPage.h"
#include "config/DetailDlg.h"
#include "config/DetailPropPage.h"
#include "config/HelpDlg.h"
#include "config/RulePropPage.h"
#include "ConfigFixture.h"

using namespace uitest;

namespace {

class DefaultRulesTest : public ConfigFixture {
protected:
    void SetUp() override {
        folder.WriteConfig("A1", {7015},
                           "LinkUsers=B2,C3\nSendPathRule=/data/out/<USERID>\nRecvPathRule=/data/in/<USERID>\n"
                           "RecvScanFreq=3\n");
        testing_support::WriteFile(CfgFile("detail.ini"),
                                   "[B2]\nUserName=乙站\nSendPath=/hand/out/B2\nRecvPath=/hand/in/B2\nCompress=1\n"
                                   "ReplaceDate=1\nReplaceHourMinPoint=700\n"
                                   "[C3]\nUserName=丙站\nSendPath=/data/out/C3\nRecvPath=/data/in/C3\n");
        LoadEngine();
        OpenSheet().SetActivePage(1);
    }
    // Opens the dialog from the contact page and lets act do the rest.
    void OnRuleDialog(std::function<void(CRulePropPage*)> act) {
        prompter.onDialog = [act](QDialog* dialog) {
            if (auto* d = qobject_cast<CRulePropPage*>(dialog)) act(d);
            return dialog->result();
        };
        sheet->ContactPage()->DefaultRulesButton()->click();
    }
};

}  // namespace

TEST_F(DefaultRulesTest, OkWithoutChangesStoresAndAsksNothing) {
    const StationConfig before = sheet->m_config;
    OnRuleDialog([](CRulePropPage* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("默认收发规则配置"));
        EXPECT_EQ(Child<QLineEdit>(d, "SendRuleEdit")->text(), QStringLiteral("/data/out/<USERID>"));
        EXPECT_EQ(d->IsChanged(), 0);
        Press(d, "OkButton");
    });
    EXPECT_EQ(prompter.dialogs, std::vector<QString>({"RulePropPage"}));
    EXPECT_TRUE(prompter.boxes.empty());
    EXPECT_EQ(sheet->m_config, before);
    EXPECT_EQ(sheet->m_bDefaultRuleApplied, 0);
}

TEST_F(DefaultRulesTest, ChecksOfTheRulesAndTheSchedule) {
    CRulePropPage d(sheet.get(), sheet->ContactPage());
    d.show();
    prompter.onBox = [](const ui::Box& box) {
        return box.text.contains(QStringLiteral("要根据默认规则")) ? ui::kAnswerNo : ui::kAnswerYes;
    };
    // Only the mode changed, to timed, with no time.
    Child<QAbstractButton>(&d, "TimedRadio")->click();
    EXPECT_EQ(d.IsChanged(), 1);
    EXPECT_EQ(d.SaveToSheet(), -4);
    EXPECT_EQ(TakeBox(), QStringLiteral("请发送定时发送的时间点"));
    EXPECT_TRUE(HasFocus(&d, "TimeListEdit"));
    SetText(&d, "TimeListEdit", QStringLiteral("08:30"));

    const QString bytes127 = QStringLiteral("/r/<USERID>/") + QString(115, QLatin1Char('x'));
    struct Case {
        QString send;
        QString recv;
        int result;
        const char* box;   // "" for none
    } const cases[] = {
        {bytes127, QStringLiteral("/in"), -1, "文件发送目录超长!"},
        {bytes127.chopped(1), bytes127, -2, "文件接收目录超长!"},   // 126 bytes pass
        {QStringLiteral("  /in/x  "), QString(), 0, "文件接收目录为空,\n您确定该配置正确吗?"},   // Yes
    };
    for (const Case& c : cases) {
        SetText(&d, "SendRuleEdit", c.send);
        SetText(&d, "RecvRuleEdit", c.recv);
        ForgetBoxes();
        EXPECT_EQ(d.SaveToSheet(), c.result) << c.send.toStdString();
        EXPECT_EQ(TakeBox(), QString::fromUtf8(c.box)) << c.send.toStdString();
    }
    // Stored trimmed; the receive interval no control shows is carried.
    EXPECT_EQ(sheet->m_config.SendPathRule, "/in/x");
    EXPECT_EQ(sheet->m_config.RecvPathRule, "");
    EXPECT_EQ(sheet->m_config.SendMode, 1);
    EXPECT_EQ(sheet->m_config.TimerSendTimes, std::vector<int>({830}));
    EXPECT_EQ(sheet->m_config.RecvScanFreq, 3);

    SetText(&d, "RecvRuleEdit", QStringLiteral("/in/<USERID>"));
    Child<QAbstractButton>(&d, "IntervalRadio")->click();
    SetText(&d, "ScanFreqEdit", QStringLiteral("0"));
    EXPECT_EQ(d.SaveToSheet(), -3);
    EXPECT_EQ(TakeBox(), QStringLiteral("发送间隔时间不应该小于1分钟"));
    SetText(&d, "ScanFreqEdit", QStringLiteral("2"));
    SetChecked(&d, "ScanTimeCheck", true);
    SetText(&d, "BeginHourEdit", QStringLiteral("8"));
    SetText(&d, "BeginMinuteEdit", QStringLiteral("30"));
    SetText(&d, "EndHourEdit", QStringLiteral("8"));
    SetText(&d, "EndMinuteEdit", QStringLiteral("30"));
    EXPECT_EQ(d.SaveToSheet(), -5);
    EXPECT_EQ(TakeBox(), QStringLiteral("扫描结束时间应该大于开始时间"));

    // A rule that differs only by blanks around it is a change, and stores the same text.
    SetText(&d, "EndHourEdit", QStringLiteral("24"));
    SetText(&d, "EndMinuteEdit", QStringLiteral("0"));
    EXPECT_EQ(d.SaveToSheet(), 0);
    SetText(&d, "SendRuleEdit", QStringLiteral(" /in/x "));
    EXPECT_EQ(d.IsChanged(), 1);
    Press(&d, "OkButton");
    EXPECT_EQ(TakeBox(), QStringLiteral("默认规则设置已经改变. 要根据默认规则,改变每个连接人的配置吗?"));
    EXPECT_EQ(sheet->m_config.SendPathRule, "/in/x");
    // No: the defaults stay, every contact keeps its settings.
    EXPECT_EQ(sheet->m_contacts[0].SendPath, "/hand/out/B2");
    EXPECT_EQ(sheet->m_bDefaultRuleApplied, 0);
}

// Yes rewrites every contact from the rules with its own id and short name, even
// folders set by hand; time points and compression stay the contact's. The
// contact list shows the new folders and detail.ini is written on OK.
TEST_F(DefaultRulesTest, RulesCopiedIntoEveryContact) {
    OnRuleDialog([](CRulePropPage* d) {
        SetText(d, "SendRuleEdit", QStringLiteral("/data/out/<USERNAME>/<USERID>"));
        SetText(d, "RecvRuleEdit", QStringLiteral("/data/in/<USERID>/<YYYYMMDD>"));
        SetChecked(d, "SubDirCheck", true);
        SetChecked(d, "ScanTimeCheck", true);
        SetText(d, "BeginHourEdit", QStringLiteral("7"));
        SetText(d, "BeginMinuteEdit", QStringLiteral("5"));
        SavePicture(d, TestName() + QStringLiteral("-filled"));
        Press(d, "OkButton");
    });
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(sheet->m_bDefaultRuleApplied, 1);
    const CLinkUserInfo& b2 = sheet->m_contacts[0];
    EXPECT_EQ(b2.SendPath, "/data/out/乙站/B2");
    EXPECT_EQ(b2.RecvPath, "/data/in/B2/<YYYYMMDD>");
    EXPECT_EQ(b2.SubDir, 1);
    EXPECT_EQ(b2.ScanTime, 1);
    EXPECT_EQ(b2.BeginTime, 705);
    EXPECT_EQ(b2.EndTime, 2400);
    EXPECT_EQ(b2.Compress, 1);
    EXPECT_EQ(b2.ReplaceHourMinPoint, 700);
    EXPECT_EQ(sheet->m_contacts[1].SendPath, "/data/out/丙站/C3");
    QTableWidget* list = sheet->ContactPage()->List();
    EXPECT_EQ(Cell(list, 0, 2), QStringLiteral("/data/out/乙站/B2"));
    EXPECT_EQ(Cell(list, 1, 6), QStringLiteral("7:05"));
    SavePicture(sheet.get(), TestName());
    ASSERT_TRUE(Press(sheet.get(), "OkButton"));
    const std::string detail = ReadCfg("detail.ini");
    EXPECT_NE(detail.find("[B2]\nUserName=乙站\nSendPath=/data/out/乙站/B2\nRecvPath=/data/in/B2/<YYYYMMDD>\nSubDir=1\n"),
              std::string::npos)
        << detail;
    EXPECT_NE(ReadCfg("config.ini").find("SendPathRule=/data/out/<USERNAME>/<USERID>\n"), std::string::npos);
}

// A rule the dialog accepts can grow past what a contact's folder may hold once a
// long id or name is put in: that contact keeps its own folders, and is named.
TEST_F(DefaultRulesTest, AContactWhoseFoldersWouldNotFitKeepsItsOwn) {
    sheet->m_contacts[1].UserName = std::string(30, 'n') + "很长的机构简称很长的机构简称";   // 58 bytes
    OnRuleDialog([](CRulePropPage* d) {
        // 120 bytes, and 174 with C3's short name.
        SetText(d, "SendRuleEdit", QStringLiteral("/data/out/<USERNAME>/") + QString(98, QLatin1Char('s')));
        Press(d, "OkButton");
    });
    ASSERT_EQ(prompter.boxes.size(), 2u);
    EXPECT_EQ(prompter.boxes[1].text,
              QStringLiteral("以下连接人按默认规则生成的收发目录超长,保留了原来的收发目录:\nC3"));
    EXPECT_EQ(prompter.boxes[1].caption, QStringLiteral("注意"));
    EXPECT_EQ(prompter.boxes[1].icon, ui::BoxIcon::Warning);
    EXPECT_EQ(sheet->m_contacts[0].SendPath, "/data/out/乙站/" + std::string(98, 's'));
    EXPECT_EQ(sheet->m_contacts[0].RecvPath, "/data/in/B2");
    EXPECT_EQ(sheet->m_contacts[1].SendPath, "/data/out/C3");
    EXPECT_EQ(sheet->m_contacts[1].RecvPath, "/data/in/C3");
}

TEST_F(DefaultRulesTest, WildcardHelpShowsTheWildcards) {
    OnRuleDialog([this](CRulePropPage* d) {
        prompter.onDialog = [](QDialog* help) {
            EXPECT_EQ(help->windowTitle(), QStringLiteral("通配符说明"));
            EXPECT_TRUE(help->findChildren<QAbstractButton*>().isEmpty());
            EXPECT_EQ(Child<QLabel>(help, "HelpText")->text(),
                      QStringLiteral("说明：文件路径配置中支持以下通配符：\n\n<YYYYMMDD>：表示文件发送当天日期。"
                                     "例如2006年1月4日表示为20060104； \n\n<USERID>：表示小站号。例如k0002；\n\n"
                                     "<USERNAME>：表示机构简称。例如交通银行。 "));
            help->reject();
            return help->result();
        };
        Child<QPushButton>(d, "WildcardHelpButton")->click();
        Press(d, "CancelButton");
    });
    EXPECT_EQ(prompter.dialogs, std::vector<QString>({"RulePropPage", "HelpDlg"}));
}

// Every "..." starts the folder chooser at the edit's folder with the title
// "请选择目录"; a cancelled choice leaves the edit as it was. The general page's
// program and sound buttons choose an existing file of their kind.
TEST_F(DefaultRulesTest, BrowseButtonsChooseFoldersAndFiles) {
    std::vector<QString> asked;
    QString answer;
    ui::SetFolderChooser([&](QWidget*, const QString& title, const QString& start) {
        asked.push_back(title + QLatin1Char('|') + start);
        return answer;
    });
    CDetailDlg d(sheet.get(), sheet->ContactPage(), 0);
    d.show();
    answer = QStringLiteral("/chosen/out");
    Child<QPushButton>(&d, "SendPathBrowse")->click();
    EXPECT_EQ(Child<QLineEdit>(&d, "SendPathEdit")->text(), QStringLiteral("/chosen/out"));
    answer.clear();
    SetText(&d, "RecvPathEdit", QString());
    Child<QPushButton>(&d, "RecvPathBrowse")->click();
    EXPECT_EQ(Child<QLineEdit>(&d, "RecvPathEdit")->text(), QString());
    EXPECT_EQ(asked, std::vector<QString>({QStringLiteral("请选择目录|/hand/out/B2"), QStringLiteral("请选择目录|")}));

    std::vector<QString> files;
    ui::SetFileChooser([&](QWidget*, const QString& name, const QString& filter) {
        files.push_back(name + QLatin1Char('|') + filter);
        return QStringLiteral("/opt/%1").arg(name.mid(2));
    });
    sheet->SetActivePage(0);
    SetChecked(sheet.get(), "CallInterfaceCheck", true);
    SetChecked(sheet.get(), "PlayMusicCheck", true);
    Child<QPushButton>(sheet.get(), "InterfacePathBrowse")->click();
    Child<QPushButton>(sheet.get(), "ErrorSoundBrowse")->click();
    EXPECT_EQ(files, std::vector<QString>({QStringLiteral("*.exe|exe files (*.exe);;All Files (*)"),
                                           QStringLiteral("*.wav|wav files (*.wav);;All Files (*)")}));
    EXPECT_EQ(Child<QLineEdit>(sheet.get(), "InterfacePathEdit")->text(), QStringLiteral("/opt/exe"));
    EXPECT_EQ(Child<QLineEdit>(sheet.get(), "ErrorSoundEdit")->text(), QStringLiteral("/opt/wav"));
    answer = QStringLiteral("/backup");
    SetChecked(sheet.get(), "BackupCheck", true);
    Child<QPushButton>(sheet.get(), "BackupPathBrowse")->click();
    EXPECT_EQ(Child<QLineEdit>(sheet.get(), "BackupPathEdit")->text(), QStringLiteral("/backup"));
    // Switched off, the edit and its button go grey together.
    SetChecked(sheet.get(), "BackupCheck", false);
    EXPECT_FALSE(Child<QPushButton>(sheet.get(), "BackupPathBrowse")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(sheet.get(), "BackupPathEdit")->isEnabled());
}
