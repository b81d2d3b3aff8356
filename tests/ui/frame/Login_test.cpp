// Logging on from the window: a token certificate on a SoftHSM2 token with its
// PIN (a wrong PIN first) and kept for a reconnect, one whose key the token lacks,
// the system password's limit, and a dropped link reconnected by the timer on a
// driven clock.
#include <QAction>
#include <QListWidget>

#include "bars/LinkStateBar.h"
#include "ekey/support/SoftHsm.h"
#include "engine/TransferContext.h"
#include "engine/daytasks/TaskArray.h"
#include "frame/CommandIds.h"
#include "platform/FileSystem.h"
#include "ssl/HubConnection.h"
#include "support/FrameFixture.h"

using namespace uitest;
using namespace ui;
using testing_support::ScopedEnv;

namespace {

constexpr const char* kLabel = "Station Token";
constexpr const char* kPin = "583920";
constexpr const char* kWrongPin = "174465";
constexpr const char* kStationCn = "token station A1";

class LoginTest : public FrameFixture {
protected:
    // Only the test's token is listed: no system modules, an empty certificate store.
    LoginTest()
        : modules("MIRVO_PKCS11_MODULES", ekey_test::SoftHsm::Module()),
          moduleDir("MIRVO_PKCS11_MODULE_DIR", folder.Root() + "/no-modules"),
          capiStore("MIRVO_CAPI_STORE", folder.Root() + "/no-capi-store") {}

    ScopedEnv modules, moduleDir, capiStore;
};

bool LoggedOn() { return g_context.m_loggedOn.Get() != 0; }

}  // namespace

TEST_F(LoginTest, TokenCertificateWithItsPinAfterAWrongOne) {
    UiHub::Options options;
    options.requireClientCert = true;
    UiHub hub(options);
    ASSERT_TRUE(hub.WriteCa(folder.ProgramDir()));
    const testhub::Credential station = hub.Ca().Issue(kStationCn, false, testhub::KeyType::Rsa);
    ekey_test::SoftHsm hsm;
    hsm.InitToken(kLabel, "90817263", kPin);
    hsm.ImportKey(kLabel, kPin, station.key.get(), "01");
    hsm.ImportCert(kLabel, kPin, station.cert.get(), "01");
    folder.WriteConfig("A1", {hub.Port()});

    QStringList offered;
    AnswerLogin(1, kWrongPin);
    auto answer = prompter.onDialog;
    prompter.onDialog = [&](QDialog* dialog) {
        if (auto* cert = qobject_cast<CCertDlg*>(dialog))
            for (int i = 0; i < cert->List()->count(); ++i) offered << cert->List()->item(i)->text();
        return answer(dialog);
    };
    CMainFrame& f = StartFrame();
    ASSERT_TRUE(WaitFor([&] { return prompter.SawBox(QStringLiteral("Ekey密码错误")); }, kWait));
    EXPECT_EQ(offered, QStringList({"软加密", kStationCn}));
    EXPECT_EQ(prompter.boxes.back().caption, QStringLiteral("错误"));
    EXPECT_TRUE(f.FirstLogin());
    EXPECT_EQ(g_sslSocket.GetLinkState(), LINK_IDLE);
    f.UpdateCommands();
    EXPECT_TRUE(f.Action(ID_CONNECT)->isEnabled());
    EXPECT_TRUE(hub.Server().Sessions().empty());

    AnswerLogin(1, kPin);
    f.Action(ID_CONNECT)->trigger();
    ASSERT_TRUE(WaitFor(LoggedOn, kWait));
    EXPECT_FALSE(f.SoftEncryption());
    auto session = hub.Server().WaitForSession(kWait);
    ASSERT_TRUE(session);
    EXPECT_NE(session->PeerSubject().find(kStationCn), std::string::npos) << session->PeerSubject();
    // A reconnect by the timer makes its context anew (for the CA of the moment)
    // around the same certificate and key: the hub sees the station's certificate
    // again, signed on the token without asking for the PIN.
    f.Timer().stop();
    platform::DriveTickCount(1000000);
    hub.Server().DropAll();
    ASSERT_TRUE(WaitFor([] { return g_sslSocket.GetLinkState() == LINK_FAILED; }, kWait));
    ASSERT_TRUE(WaitForLinkClosed(1));
    f.OnTimer();
    platform::AdvanceTickCount(15001);
    const size_t dialogs = prompter.dialogs.size();
    f.OnTimer();
    ASSERT_TRUE(WaitFor([&] { return hub.Control().Connects().size() == 2; }, kWait));
    ASSERT_TRUE(WaitFor(LoggedOn, kWait));
    auto again = hub.Server().WaitForSession(kWait, 1);
    ASSERT_TRUE(again);
    EXPECT_NE(again->PeerSubject().find(kStationCn), std::string::npos) << again->PeerSubject();
    EXPECT_EQ(prompter.dialogs.size(), dialogs);
    // Without re-reading the key on reconnects the PIN is not kept, and no log
    // holds it.
    CloseFrame();
    for (const auto& line : folder.LogLines()) {
        EXPECT_EQ(line.find(kPin), std::string::npos) << line;
        EXPECT_EQ(line.find(kWrongPin), std::string::npos) << line;
    }
}

// A certificate whose key is not on the token gives no SSL context; the connect
// command after it must not connect without one, which would be plain TCP.
TEST_F(LoginTest, ACertificateWithoutItsKeyOnTheTokenNeverConnectsWithoutTls) {
    UiHub hub;
    ASSERT_TRUE(hub.WriteCa(folder.ProgramDir()));
    const testhub::Credential station = hub.Ca().Issue(kStationCn, false, testhub::KeyType::Rsa);
    ekey_test::SoftHsm hsm;
    hsm.InitToken(kLabel, "90817263", kPin);
    hsm.ImportCert(kLabel, kPin, station.cert.get(), "01");
    folder.WriteConfig("A1", {hub.Port()});
    AnswerLogin(1, kPin);
    CMainFrame& f = StartFrame();
    ASSERT_TRUE(WaitFor([&] { return folder.CountLog("Not using certificate") == 1; }, kWait));
    EXPECT_EQ(folder.CountLog("连接主站IP"), 0u);

    f.UpdateCommands();
    ASSERT_TRUE(f.Action(ID_CONNECT)->isEnabled());
    f.Action(ID_CONNECT)->trigger();
    EXPECT_EQ(folder.CountLog("连接主站IP"), 0u);
    EXPECT_EQ(g_sslSocket.GetLinkState(), LINK_IDLE);
    EXPECT_EQ(folder.CountLog("没有可用的SSL_CTX,无法连接主站,请重起程序再试"), 1u);
}

TEST_F(LoginTest, SystemPasswordOfFifteenBytesIsTakenSixteenAreRefused) {
    folder.WriteConfig("A1", {});
    CMainFrame& f = StartFrame();
    WaitForStartupLogin();   // refused
    struct Case {
        std::string typed;
        int result;
    } cases[] = {{"123456789012345", 0}, {"1234567890123456", -2}, {"交易所交易所交易", -2}, {"交易所交易所交", 0}};
    for (const auto& c : cases) {
        prompter.boxes.clear();
        AnswerLogin(0, "", c.typed);
        EXPECT_EQ(f.AskSystemPassword(), c.result) << c.typed;
        if (c.result == 0) {
            // Stored in the hub's code page: seven Chinese characters are 14 bytes.
            EXPECT_TRUE(prompter.boxes.empty());
            EXPECT_EQ(g_context.m_systemPassword[15], 0);
        } else {
            ASSERT_EQ(prompter.boxes.size(), 1u) << c.typed;
            EXPECT_EQ(prompter.boxes[0].text, QStringLiteral("输入的系统密码长度过长,密码长度应小于16!"));
        }
    }
}

TEST_F(LoginTest, DroppedLinkIsReconnectedFifteenSecondsLater) {
    UiHub hub;
    ASSERT_TRUE(hub.WriteCa(folder.ProgramDir()));
    folder.WriteConfig("A1", {hub.Port()});
    AnswerLogin();
    CMainFrame& f = StartFrame();
    ASSERT_TRUE(WaitFor(LoggedOn, kWait));
    // A receive transfer in flight goes back to waiting when the link closes.
    FileTaskRecord receiving;
    receiving.FileTask.SetSrcId("B2");
    receiving.FileTask.SetDestId("A1");
    receiving.FileTask.SetSrcFilePath("/b2/out/r.txt");
    receiving.SetLocalPath(folder.Root() + "/r.txt");
    receiving.Direction = 2;
    ASSERT_EQ(g_recvTasks.AddTask(receiving), 0);
    ASSERT_EQ(g_recvTasks.SetTaskState(receiving.FileIndex, TaskTransferring), 0);
    // From here the test is the timer, on a clock it moves.
    f.Timer().stop();
    platform::DriveTickCount(1000000);
    hub.Server().DropAll();
    ASSERT_TRUE(WaitFor([] { return g_sslSocket.GetLinkState() == LINK_FAILED; }, kWait));
    f.OnTimer();
    EXPECT_EQ(f.LinkStateBar()->State(), 0);
    FileTaskRecord after;
    ASSERT_TRUE(WaitFor([&] { return g_recvTasks.GetTask(receiving.FileIndex, after) == 0 && after.State == TaskWaiting; }));
    platform::AdvanceTickCount(15000);
    f.OnTimer();
    EXPECT_EQ(folder.CountLog("主站断开,15秒后重连."), 1u);
    EXPECT_EQ(folder.CountLog("正在自动重连服务器..."), 0u);
    EXPECT_EQ(hub.Control().Connects().size(), 1u);
    platform::AdvanceTickCount(1);
    f.OnTimer();
    EXPECT_EQ(folder.CountLog("正在自动重连服务器..."), 1u);
    ASSERT_TRUE(CommandsRun());   // the reset and the connect
    EXPECT_EQ(folder.CountLog("重连主站,初始化文件任务队列完成"), 1u);
    ASSERT_TRUE(WaitFor([&] { return hub.Control().Connects().size() == 2; }, kWait));
    ASSERT_TRUE(WaitFor(LoggedOn, kWait));
    f.OnTimer();
    EXPECT_EQ(f.LinkStateBar()->State(), 1);
    // The login was not asked again: soft encryption keeps its context.
    EXPECT_EQ(prompter.dialogs.size(), 2u);

    // After the disconnect command the link stays down: no reconnect however long.
    f.OnDisconnect();
    ASSERT_TRUE(WaitFor([] { return g_sslSocket.GetLinkState() == LINK_FAILED; }, kWait));
    platform::AdvanceTickCount(700000);
    f.OnTimer();
    f.OnTimer();
    EXPECT_EQ(folder.CountLog("正在自动重连服务器..."), 1u);
    EXPECT_TRUE(f.Action(ID_CONNECT)->isEnabled());
    EXPECT_FALSE(f.Action(ID_DISCONNECT)->isEnabled());
}

// The user's own disconnect leaves the link as idle as before its first connect:
// the pane says so and the lamp is white. A link the hub drops has failed, and
// reads so.
TEST_F(LoginTest, TheUsersDisconnectReadsIdleAndADroppedLinkFailed) {
    UiHub hub;
    ASSERT_TRUE(hub.WriteCa(folder.ProgramDir()));
    folder.WriteConfig("A1", {hub.Port()});
    AnswerLogin();
    CMainFrame& f = StartFrame();
    ASSERT_TRUE(WaitFor(LoggedOn, kWait));
    f.Timer().stop();   // the test is the timer from here
    f.OnTimer();
    EXPECT_EQ(f.StatusPane(3)->text(), QStringLiteral("正常"));

    f.OnDisconnect();
    ASSERT_TRUE(WaitFor([] { return g_sslSocket.GetLinkState() == LINK_FAILED; }, kWait));
    ASSERT_TRUE(WaitForLinkClosed(1));
    f.OnTimer();
    EXPECT_EQ(f.StatusPane(3)->text(), QStringLiteral("空闲"));
    EXPECT_EQ(f.LinkStateBar()->State(), LINK_IDLE);
    EXPECT_TRUE(f.Action(ID_CONNECT)->isEnabled());
    EXPECT_FALSE(f.Action(ID_DISCONNECT)->isEnabled());
    SavePicture(&f, TestName() + "-disconnected");

    f.Action(ID_CONNECT)->trigger();
    ASSERT_TRUE(WaitFor([&] { return hub.Control().Connects().size() == 2; }, kWait));
    ASSERT_TRUE(WaitFor(LoggedOn, kWait));
    f.OnTimer();
    EXPECT_EQ(f.StatusPane(3)->text(), QStringLiteral("正常"));

    hub.Server().DropAll();
    ASSERT_TRUE(WaitFor([] { return g_sslSocket.GetLinkState() == LINK_FAILED; }, kWait));
    ASSERT_TRUE(WaitForLinkClosed(2));
    f.OnTimer();
    EXPECT_EQ(f.StatusPane(3)->text(), QStringLiteral("失败"));
    EXPECT_EQ(f.LinkStateBar()->State(), LINK_FAILED);
    SavePicture(&f, TestName() + "-dropped");
}
