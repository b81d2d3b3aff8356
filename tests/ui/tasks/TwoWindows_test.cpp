// Two windows, each in its own process and program folder, logged on to the
// relaying test hub: a file flagged in A1's send folder for B2 arrives at B2 byte
// for byte, A1 shows it in its sent box and B2 in its inbox, and both windows'
// pictures are saved.
#include <QDir>
#include <QTreeWidget>
#include <random>

#include "engine/TransferContext.h"
#include "engine/daytasks/TaskArray.h"
#include "harness/StationProgram.h"
#include "platform/FileSystem.h"
#include "support/TaskFixture.h"
#include "support/TestSupport.h"

using namespace uitest;
using harness_test::StationProgram;

namespace {

class TwoWindowsTest : public TaskFixture {
protected:
    // The lines a command of B2's window answers with, up to its "end".
    std::vector<std::string> Ask(StationProgram& b, const std::string& command) {
        b.lines.clear();
        EXPECT_TRUE(b.Send(command));
        EXPECT_TRUE(b.WaitForLine("end", kWait)) << command;
        std::vector<std::string> answer(b.lines.begin(), b.lines.end() - (b.lines.empty() ? 0 : 1));
        return answer;
    }
    static bool Holds(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

std::string SomeBytes(size_t n) {
    std::mt19937 rng(2);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

}  // namespace

TEST_F(TwoWindowsTest, AFileFlaggedAtA1ArrivesAtB2AndEachWindowShowsItInItsBox) {
    UiHub::Options options;
    options.relay = true;
    UiHub hub(options);
    ASSERT_NE(hub.Port(), 0);

    // B2: its own program folder and process.
    testing_support::TempDir bRoot;
    const std::string bProg = bRoot.Path() + "/prog", bInbox = bRoot.Path() + "/in/a1";
    ASSERT_TRUE(platform::CreateDirectories(bProg));
    ASSERT_TRUE(hub.WriteCa(bProg));
    WriteStationFiles(bRoot.Path() + "/cfg", "B2", {hub.Port()}, {{"A1", "甲站", "", bInbox}});
    StationProgram b({UI_STATION_PATH}, {"MIRVO_HOME=" + bProg, "XDG_CONFIG_HOME=" + bRoot.Path() + "/settings",
                                         "MIRVO_SYSTEM_PASSWORD=" + std::string(UiHub::kPassword),
                                         "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(b.Running());
    ASSERT_TRUE(b.WaitForLine("started", kWait));
    ASSERT_TRUE(b.WaitForLine("logged-on", kWait));

    // A1: this process's window.
    ASSERT_TRUE(hub.WriteCa(folder.ProgramDir()));
    const std::string aOut = folder.Root() + "/out/b2";
    ASSERT_TRUE(platform::CreateDirectories(aOut));
    WriteStationFiles(folder.CfgDir(), "A1", {hub.Port()}, {{"B2", "乙站", aOut, folder.Root() + "/in/b2"}});
    AnswerLogin();
    CMainFrame& a = StartFrame();
    ASSERT_TRUE(WaitFor([] { return g_context.m_loggedOn.Get() != 0; }, kWait));

    const std::string content = SomeBytes(300000);
    testing_support::WriteFile(aOut + "/季报.dat", content);
    testing_support::WriteFile(aOut + "/季报.dat.ok", "");
    const std::string arrived = bInbox + "/季报.dat";
    ASSERT_TRUE(WaitFor([&] { return platform::PathExists(arrived) && testing_support::ReadFile(arrived) == content; },
                        kWait));
    EXPECT_FALSE(platform::PathExists(aOut + "/季报.dat.ok"));

    // A1: done, in the sent box and counted there, gone from the outbox.
    QTreeWidgetItem* sentRoot = a.NavBar()->Root(CNavBar::kSentBox);
    ASSERT_TRUE(WaitFor([&] { return sentRoot->text(0) == QStringLiteral("已发件箱(1)"); }, kWait));
    a.NavBar()->Tree()->setCurrentItem(sentRoot);
    ASSERT_EQ(Model()->rowCount(), 1);
    const QStringList sent = Rows()[0];
    EXPECT_EQ(sent[0], QStringLiteral(" 季报.dat"));
    EXPECT_EQ(sent[1], QStringLiteral("300000"));
    EXPECT_EQ(sent[5], QString::fromStdString(aOut));
    EXPECT_EQ(sent[7], QStringLiteral("完成"));
    EXPECT_EQ(Look(ContactNode(a.NavBar(), CNavBar::kSentBox, "B2")).text, QStringLiteral("B2<乙站>(1)"));
    EXPECT_EQ(Look(a.NavBar()->Root(CNavBar::kOutbox)).text, QStringLiteral("发件箱(0)"));
    a.NavBar()->Tree()->setCurrentItem(a.NavBar()->Root(CNavBar::kOutbox));
    EXPECT_EQ(Model()->rowCount(), 0);
    a.NavBar()->Tree()->setCurrentItem(sentRoot);
    EXPECT_FALSE(SavePicture(&a, TestName() + QStringLiteral("-A1")).isEmpty());

    // B2: done, in its inbox and counted there.
    const std::string row = "row  季报.dat\t300000\t100%\t \t";
    std::vector<std::string> rows;
    ASSERT_TRUE(WaitFor([&] {
        Ask(b, "select 2 -3");
        rows = Ask(b, "rows");
        const std::string done = "\t完成";
        return rows.size() == 1 && rows[0].rfind(row, 0) == 0 && rows[0].size() > done.size() &&
               rows[0].compare(rows[0].size() - done.size(), done.size(), done) == 0;
    }, kWait)) << (rows.empty() ? std::string("no rows") : rows[0]);
    EXPECT_NE(rows[0].find("\t" + bInbox + "\t"), std::string::npos);
    const auto tree = Ask(b, "tree");
    EXPECT_TRUE(Holds(tree, "node 收件箱(1)"));
    EXPECT_TRUE(Holds(tree, "node A1<甲站>(1)"));
    EXPECT_TRUE(Holds(tree, "node 发件箱(0)"));
    const QString picture = QStringLiteral(MIRVO_SCREENSHOT_DIR "/") + TestName() + QStringLiteral("-B2.png");
    QDir().mkpath(QStringLiteral(MIRVO_SCREENSHOT_DIR));
    Ask(b, "picture " + picture.toStdString());
    EXPECT_TRUE(QFile::exists(picture));
    EXPECT_EQ(b.Quit(), 0);
}
