// The sheet from the window: forced at a start without configuration (Cancel
// ends the program with 0 and writes nothing; a file that cannot be written keeps
// the sheet open), and from the menu of a running station (OK asks for a restart,
// the engine keeps its configuration, Cancel changes nothing). The first start's
// box is never under the start-up's splash.
#include <QApplication>
#include <QAction>
#include <QPushButton>
#include <QSplashScreen>

#include "app/StartupSplash.h"

#include "config/DetailDlg.h"
#include "config/DetailPropPage.h"
#include "ConfigFixture.h"
#include "frame/CommandIds.h"
#include "platform/FileSystem.h"
#include "ssl/HubConnection.h"
#include "support/FrameFixture.h"

using namespace uitest;

namespace {

class ConfigStartTest : public FrameFixture {
protected:
    std::string CfgFile(const char* name) const { return folder.CfgDir() + "/" + name; }
    bool NoConfigFiles() const {
        for (const char* name : {"config.ini", "detail.ini", "advn.ini"})
            if (platform::PathExists(CfgFile(name))) return false;
        return true;
    }
};

}  // namespace

TEST_F(ConfigStartTest, EmptyConfigurationCancelEndsWithZeroAndWritesNothing) {
    int sheets = 0;
    bool keptOpenOnNo = false;
    prompter.onDialog = [&](QDialog* dialog) {
        auto* sheet = qobject_cast<CConfigPropSheet*>(dialog);
        if (!sheet) return dialog->reject(), dialog->result();
        ++sheets;
        SetText(sheet, "UserIdEdit", QStringLiteral("A1"));
        sheet->SetActivePage(1);
        prompter.onBox = [](const ui::Box&) { return ui::kAnswerNo; };
        Press(sheet, "CancelButton");
        keptOpenOnNo = sheet->isVisible();
        prompter.onBox = nullptr;
        Press(sheet, "CancelButton");
        return sheet->result();
    };
    StartFrame();
    EXPECT_EQ(sheets, 1);
    EXPECT_TRUE(keptOpenOnNo);
    ASSERT_EQ(prompter.boxes.size(), 3u);
    EXPECT_EQ(prompter.boxes[0].text, QStringLiteral("系统参数还没有进行设置!  \n\n请进入参数设置对话框,设置参数! "));
    EXPECT_EQ(prompter.boxes[1].text, QStringLiteral("您确定要取消所做的修改吗？"));
    EXPECT_EQ(prompter.boxes[2].text, QStringLiteral("您确定要取消所做的修改吗？"));
    EXPECT_EQ(ProgramExitCode(kWait), std::optional(0));   // the queued quit, with code 0
    EXPECT_TRUE(NoConfigFiles());
}

// The splash stays above every window while it is up; the box that says there is
// no configuration yet waits for the user, so the splash is gone before it shows.
TEST_F(ConfigStartTest, TheFirstStartsBoxIsNotUnderTheSplash) {
    EnableStartupSplash(true);
    std::vector<bool> splashShown;   // at each box
    prompter.onBox = [&](const ui::Box&) {
        bool shown = false;
        for (QWidget* window : QApplication::topLevelWidgets())
            shown = shown || (qobject_cast<QSplashScreen*>(window) && window->isVisible());
        splashShown.push_back(shown);
        return ui::kAnswerOk;
    };
    StartFrame();
    ASSERT_FALSE(prompter.boxes.empty());
    EXPECT_EQ(prompter.boxes[0].text, QStringLiteral("系统参数还没有进行设置!  \n\n请进入参数设置对话框,设置参数! "));
    EXPECT_FALSE(splashShown[0]) << "the box was asked with the splash above it";
    EXPECT_EQ(ProgramExitCode(kWait), std::optional(0));   // the sheet refused: the program ends
}

TEST_F(ConfigStartTest, ForcedOkThatCannotWriteKeepsTheSheetOpenAndCancelStillEnds) {
    platform::CreateDirectories(CfgFile("config.ini") + "/in-the-way");
    bool openAfterOk = false;
    prompter.onDialog = [&](QDialog* dialog) {
        auto* sheet = qobject_cast<CConfigPropSheet*>(dialog);
        if (!sheet) return dialog->reject(), dialog->result();
        SetText(sheet, "UserIdEdit", QStringLiteral("A1"));
        Press(sheet, "OkButton");
        openAfterOk = sheet->isVisible();
        SavePicture(sheet, TestName());
        Press(sheet, "CancelButton");
        return sheet->result();
    };
    StartFrame();
    EXPECT_TRUE(openAfterOk);
    EXPECT_TRUE(prompter.SawBox(QStringLiteral("写配置文件[config.ini]失败,参数配置没有保存,请检查后重试!")));
    EXPECT_FALSE(prompter.SawBox(QStringLiteral("现在必须重启程序")));
    EXPECT_EQ(ProgramExitCode(kWait), std::optional(0));
    EXPECT_TRUE(platform::IsDirectory(CfgFile("config.ini")));
}

// A running station: OK from the menu writes the files and asks for a restart;
// the engine goes on with what it was started with, and the next opening of the
// sheet shows what was saved.
TEST_F(ConfigStartTest, MenuOkAsksForARestartAndTheNextSheetShowsWhatWasSaved) {
    UiHub hub;
    ASSERT_TRUE(hub.WriteCa(folder.ProgramDir()));
    folder.WriteConfig("A1", {hub.Port()});
    AnswerLogin();
    CMainFrame& f = StartFrame();
    ASSERT_TRUE(WaitFor([] { return g_context.m_loggedOn.Get() != 0; }, kWait));
    auto login = prompter.onDialog;

    prompter.onDialog = [](QDialog* dialog) {
        if (auto* sheet = qobject_cast<CConfigPropSheet*>(dialog)) {
            sheet->SetActivePage(1);
            sheet->ContactPage()->AddButton()->click();
            Press(sheet, "OkButton");
        } else if (auto* d = qobject_cast<CDetailDlg*>(dialog)) {
            SetText(d, "UserIdEdit", QStringLiteral("B2"));
            SetText(d, "UserNameEdit", QStringLiteral("乙站"));
            SetText(d, "SendPathEdit", QStringLiteral("/data/out/B2"));
            SetText(d, "RecvPathEdit", QStringLiteral("/data/in/B2"));
            Press(d, "OkButton");
        }
        return dialog->result();
    };
    f.Action(ui::ID_CONFIGURE)->trigger();
    ASSERT_FALSE(prompter.boxes.empty());
    EXPECT_EQ(prompter.boxes.back().text, QStringLiteral("如果希望修改后的参数配置生效，请重启程序！"));
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("提示"));
    EXPECT_EQ(prompter.boxes.back().icon, ui::BoxIcon::Warning);
    EXPECT_NE(testing_support::ReadFile(CfgFile("detail.ini")).find("[B2]"), std::string::npos);
    EXPECT_TRUE(g_context.m_linkUsers.empty());   // the running engine keeps its configuration
    EXPECT_EQ(g_sslSocket.GetLinkState(), LINK_NORMAL);

    int contactsShown = -1;
    prompter.onDialog = [&](QDialog* dialog) {
        auto* sheet = qobject_cast<CConfigPropSheet*>(dialog);
        sheet->SetActivePage(1);
        contactsShown = sheet->ContactPage()->List()->rowCount();
        Press(sheet, "CancelButton");
        return sheet->result();
    };
    f.Action(ui::ID_CONFIGURE)->trigger();
    EXPECT_EQ(contactsShown, 1);
    // Cancel from the menu leaves the program running.
    EXPECT_TRUE(KeepsRunningFor(300));
    EXPECT_FALSE(f.IsShutDown());
    prompter.onDialog = login;
}
