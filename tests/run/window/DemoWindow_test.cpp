// The window as scripts/run shows it to a newcomer: the demo station that
// scripts/demo-station prepares, logged on to the demo hub with soft encryption
// and the demo's system password, and a file sent to B2 where the README says it
// shows.
#include <QLabel>

#include "bars/LinkStateBar.h"
#include "engine/TransferContext.h"
#include "engine/daytasks/TaskArray.h"
#include "run/DemoStation.h"
#include "support/TaskFixture.h"

using namespace uitest;

namespace {

class DemoWindowTest : public TaskFixture {
protected:
    ~DemoWindowTest() override {
        CloseFrame();
        run_test::StopDemoHub(folder.Root());
    }
};

TEST_F(DemoWindowTest, LogsOnToTheDemoHubAndTheLampTurnsGreen) {
    ASSERT_EQ(run_test::PrepareDemo(folder.Root()), 0);
    AnswerLogin(0, "", run_test::kDemoPassword);
    CMainFrame& f = StartFrame();
    ASSERT_TRUE(WaitFor([&] { return f.LinkStateBar()->State() == 1; }, kWait));
    EXPECT_EQ(f.StatusPane(2)->text(), QStringLiteral("A1"));
    EXPECT_EQ(f.StatusPane(3)->text(), QStringLiteral("正常"));
    Pump(300);
    SavePicture(&f, TestName());
}

// The demo's one send task, once the hub holds the whole file.
bool SentFileAtHub() {
    FileTaskRecord task;
    return g_sendTasks.GetSize() == 1 && g_sendTasks.GetAt(0, task) == 0 && task.State == TaskAtHub;
}

}  // namespace

TEST_F(DemoWindowTest, AFileSentToB2ShowsInTheOutboxNodeOfB2AsTheReadmeSays) {
    ASSERT_EQ(run_test::PrepareDemo(folder.Root()), 0);
    AnswerLogin(0, "", run_test::kDemoPassword);
    CMainFrame& f = StartFrame();
    ASSERT_TRUE(WaitFor([&] { return f.LinkStateBar()->State() == 1; }, kWait));
    const std::string file = folder.Root() + "/mail/B2/send/report.txt";
    testing_support::WriteFile(file, std::string(5000, 'r'));
    ASSERT_EQ(run_test::RunProgram({MIRVO_TOVALIN_PATH, file}), 0);
    ASSERT_TRUE(WaitFor(SentFileAtHub, kWait));
    Settle();

    QTreeWidgetItem* node = ContactNode(f.NavBar(), CNavBar::kOutbox, "B2");
    ASSERT_NE(node, nullptr);
    f.NavBar()->Tree()->setCurrentItem(node);
    Settle();
    const std::vector<QStringList> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].front().trimmed(), QStringLiteral("report.txt"));
    const QString state = rows[0].back();
    EXPECT_EQ(state, QStringLiteral("在主站,等待对方接收"));
    EXPECT_EQ(node->text(0), QStringLiteral("B2<北方分部>(1)"));
    SavePicture(&f, TestName());

    // The README names the mailbox, the node and the state as the window shows them.
    const QString readme = QString::fromStdString(testing_support::ReadFile(MIRVO_SOURCE_DIR "/README.md"));
    EXPECT_TRUE(readme.contains(QStringLiteral("\"发件箱\"")));
    EXPECT_TRUE(readme.contains("\"" + node->text(0).chopped(3) + "\""));
    EXPECT_TRUE(readme.contains("\"" + state + "\""));
}
