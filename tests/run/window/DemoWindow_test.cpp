// The window as scripts/run shows it to a newcomer: the demo station that
// scripts/demo-station prepares, logged on to the demo hub with soft encryption
// and the demo's system password.
#include <QLabel>

#include "bars/LinkStateBar.h"
#include "run/DemoStation.h"
#include "support/FrameFixture.h"

using namespace uitest;

namespace {

class DemoWindowTest : public FrameFixture {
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

}  // namespace
