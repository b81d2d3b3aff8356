// The CA of the log-on: the program folder's "ca.cer", else the file the
// deployment installed. Every certificate of the file is trusted, each as an
// anchor of its own (a root and its intermediates, or an intermediate alone); a
// file with a broken block, an installed file that holds no certificate, or a
// name that holds no regular file of at most 1 MiB, is not. Without a CA the station cannot log on; the CA is read at
// every connect, so one put in place while the window runs is used by the next.
// It is read where the connect runs: the window answers while its read is held.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "ekey/support/TestPki.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "login/CaCertificate.h"
#include "platform/FileSystem.h"
#include "ssl/HubConnection.h"
#include "support/PlantedFifo.h"
#include "support/FrameFixture.h"
#include "support/TestSupport.h"

using namespace uitest;

namespace {

enum class File { kNone, kValid, kCorrupt };
enum class Chosen { kNone, kLocal, kInstalled };

// The subjects' common names of the certificates, in order.
std::vector<std::string> Names(const CaCertificates& certs) {
    std::vector<std::string> names;
    for (const auto& cert : certs) {
        char cn[256] = "";
        X509_NAME_get_text_by_NID(X509_get_subject_name(cert.Get()), NID_commonName, cn, sizeof cn);
        names.push_back(cn);
    }
    return names;
}

// The program folder's ca.cer and the installed one, each with a CA of its own,
// and the log lines each load adds.
class CaFiles : public testing::Test {
protected:
    void SetUp() override {
        g_mainLog.SetFile("t.log");
        platform::CreateDirectories(programDir);
        platform::CreateDirectories(home.Root() + "/share/mirvo");
    }
    size_t LogSize() const { return testing_support::ReadLines(log).size(); }
    std::vector<std::string> LinesSince(size_t before) const {
        const auto lines = testing_support::ReadLines(log);
        return std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end());
    }

    testing_support::ProgramHome home;
    const ekey_test::TestCa localCa = ekey_test::MakeCa("Local CA");
    const ekey_test::TestCa installedCa = ekey_test::MakeCa("Installed CA", ekey_test::kOtherKey);
    const std::string programDir = home.ProgramDir();
    const std::string local = programDir + "/ca.cer";
    const std::string installed = home.Root() + "/share/mirvo/ca.cer";
    const std::string log = home.LogDir() + "/t.log";
};

TEST_F(CaFiles, AnInstalledFileWithoutACertificateIsLoggedAsOneThatCannotBeDecoded) {
    const std::string noCa = " [警告] 没有可用的CA证书([" + local + "]和[" + installed +
                             "]都无法读取),主站证书无法验证,无法登录主站";
    const std::string d2i = " [信息] d2i_X509 CA failed!";

    struct {
        File local, installed;
        Chosen chosen;
        std::vector<std::string> lines;
    } const cases[] = {
        {File::kValid, File::kCorrupt, Chosen::kLocal, {}},
        {File::kNone, File::kValid, Chosen::kInstalled, {}},
        {File::kCorrupt, File::kValid, Chosen::kInstalled, {}},
        {File::kNone, File::kCorrupt, Chosen::kNone, {d2i, noCa}},
        {File::kCorrupt, File::kNone, Chosen::kNone, {noCa}},
        {File::kNone, File::kNone, Chosen::kNone, {noCa}},
    };
    auto put = [](const std::string& path, File file, X509* cert) {
        platform::DeleteFileAt(path);
        if (file == File::kValid) testing_support::WriteFile(path, ekey_test::ToPem(cert));
        // A certificate cut short, as a failed copy leaves it.
        if (file == File::kCorrupt) testing_support::WriteFile(path, ekey_test::ToDer(cert).substr(0, 200));
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        put(local, c.local, localCa.cert.Get());
        put(installed, c.installed, installedCa.cert.Get());
        const size_t before = LogSize();

        const CaCertificates ca = LoadHubCa(programDir, installed);
        std::vector<std::string> expected;
        if (c.chosen != Chosen::kNone) expected.push_back(c.chosen == Chosen::kLocal ? "Local CA" : "Installed CA");
        EXPECT_EQ(Names(ca), expected);
        EXPECT_EQ(LinesSince(before), c.lines);
    }
}

// Only a regular file of at most 1 MiB is read as ca.cer: anything else under the
// name is logged as unusable, never waited on (a FIFO) nor read (a link to
// /dev/zero), and the installed CA stands in.
TEST_F(CaFiles, ACaFileThatIsNoRegularFileOrTooLargeIsLoggedAsUnusableAndNotRead) {
    testing_support::WriteFile(installed, ekey_test::ToPem(installedCa.cert.Get()));
    // The local CA followed by comment lines up to size bytes in all.
    const auto padded = [&](size_t size) {
        std::string file = ekey_test::ToPem(localCa.cert.Get());
        const std::string line = std::string(63, '#') + "\n";
        while (file.size() + line.size() <= size) file += line;
        return file + std::string(size - file.size(), '#');
    };
    const std::string notAFile = " [警告] CA证书文件[" + local + "]不是普通文件,无法使用";
    enum Kind { kFifo, kDevice, kFolder, kAtBound, kOverBound };
    struct {
        const char* what;
        Kind kind;
        std::vector<std::string> trusted, lines;
    } const cases[] = {
        {"a FIFO", kFifo, {"Installed CA"}, {notAFile}},
        {"a link to /dev/zero", kDevice, {"Installed CA"}, {notAFile}},
        {"a folder", kFolder, {"Installed CA"}, {notAFile}},
        {"1 MiB", kAtBound, {"Local CA"}, {}},
        {"1 MiB and a byte", kOverBound, {"Installed CA"}, {" [警告] CA证书文件[" + local + "]大于1MB,无法使用"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(local);
        std::unique_ptr<testing_support::PlantedFifo> fifo;
        if (c.kind == kFifo) fifo = std::make_unique<testing_support::PlantedFifo>(local);
        if (c.kind == kDevice) {
            ASSERT_EQ(symlink("/dev/zero", local.c_str()), 0);
        }
        if (c.kind == kFolder) {
            ASSERT_TRUE(platform::CreateDirectories(local));
        }
        if (c.kind == kAtBound) testing_support::WriteFile(local, padded(1u << 20));
        if (c.kind == kOverBound) testing_support::WriteFile(local, padded((1u << 20) + 1));
        const size_t before = LogSize();

        EXPECT_EQ(Names(LoadHubCa(programDir, installed)), c.trusted);
        EXPECT_EQ(LinesSince(before), c.lines);
    }
}

// A root, the intermediate it issued, and the forms a CA file of them takes: both
// in either order (with the text a bundle carries between its blocks), one alone,
// and with a block that does not decode.
TEST(CaCertificate, EveryCertificateOfTheFileIsTrustedAndAFileWithABrokenBlockIsNot) {
    testing_support::ProgramHome home;
    g_mainLog.SetFile("t.log");
    const ekey_test::TestCa root = ekey_test::MakeCa("Root CA");
    ekey_test::CertFields fields;
    fields.subject = {{"CN", "Intermediate CA"}};
    fields.serial = 2;
    fields.isCa = true;
    fields.keyUsage = "keyCertSign,cRLSign";
    const OpenSSL_Ptr<X509> intermediate = root.Issue(fields, ekey_test::TestKey(ekey_test::kOtherKey).Get());
    const std::string rootPem = ekey_test::ToPem(root.cert.Get());
    const std::string intermediatePem = ekey_test::ToPem(intermediate.Get());
    // The intermediate's block with half of its body gone.
    const size_t body = intermediatePem.find('\n') + 1;
    const std::string brokenPem = intermediatePem.substr(0, body + (intermediatePem.size() - body) / 2) +
                                  "\n-----END CERTIFICATE-----\n";
    platform::CreateDirectories(home.ProgramDir());

    struct {
        const char* name;
        std::string file;
        std::vector<std::string> trusted;
    } const cases[] = {
        {"root, intermediate", rootPem + intermediatePem, {"Root CA", "Intermediate CA"}},
        {"intermediate, root", intermediatePem + rootPem, {"Intermediate CA", "Root CA"}},
        {"with text between", "subject=Root CA\n" + rootPem + "\nsubject=Intermediate CA\n" + intermediatePem,
         {"Root CA", "Intermediate CA"}},
        {"root alone, DER", ekey_test::ToDer(root.cert.Get()), {"Root CA"}},
        {"root and a broken block", rootPem + brokenPem, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::WriteFile(home.ProgramDir() + "/ca.cer", c.file);
        EXPECT_EQ(Names(LoadHubCa(home.ProgramDir(), home.Root() + "/none.cer")), c.trusted);
    }
}

bool LoggedOn() { return g_context.m_loggedOn.Get() != 0; }

// The hub's certificate is issued by an intermediate CA and the hub sends only its
// own: the station verifies it only when it trusts the whole chain.
UiHub::Options HubUnderIntermediate() {
    UiHub::Options options;
    options.intermediateCa = true;
    return options;
}

constexpr const char* kNoCaLine = "主站证书无法验证,无法登录主站";
constexpr const char* kRefusedLine = "服务器证书验证失败：unable to get local issuer certificate";

class HubCaTest : public FrameFixture {
protected:
    // Waits for the count-th refusal of the hub's certificate.
    bool WaitForRefusal(size_t count) {
        return WaitFor([&] { return folder.CountLog(kRefusedLine) == count; }, kWait);
    }
    // The timer sees the link failed, and reconnects once 15 s have passed.
    void ReconnectByTimer(CMainFrame& f) {
        f.OnTimer();
        platform::AdvanceTickCount(15001);
        f.OnTimer();
    }
};

}  // namespace

// Each certificate of ca.cer is an anchor of its own: the intermediate that issued
// the hub's certificate verifies it with or without its root beside it.
class HubCaFileTest : public HubCaTest, public testing::WithParamInterface<bool> {};

TEST_P(HubCaFileTest, LogsOnToAHubTheIntermediateIssued) {
    UiHub hub(HubUnderIntermediate());
    ASSERT_TRUE(hub.WriteCa(folder.ProgramDir(), GetParam()));
    folder.WriteConfig("A1", {hub.Port()});
    AnswerLogin();
    StartFrame();
    ASSERT_TRUE(WaitFor(LoggedOn, kWait));
    EXPECT_EQ(folder.CountLog("服务器证书验证失败"), 0u);
}

INSTANTIATE_TEST_SUITE_P(CaCer, HubCaFileTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "IntermediateAlone" : "RootAndIntermediate";
                         });

TEST_F(HubCaTest, WithoutACaTheStationCannotLogOnAndACaPutInPlaceLaterIsUsedByTheNextConnect) {
    UiHub hub(HubUnderIntermediate());
    folder.WriteConfig("A1", {hub.Port()});
    AnswerLogin();
    CMainFrame& f = StartFrame();
    // From here the test is the timer, on a clock it moves.
    f.Timer().stop();
    platform::DriveTickCount(1000000);
    // The handshake fails on the empty store: the hub never sees a connect request.
    ASSERT_TRUE(WaitForRefusal(1));
    ASSERT_TRUE(WaitFor([] { return g_sslSocket.GetLinkState() == LINK_FAILED; }, kWait));
    ASSERT_TRUE(WaitForLinkClosed(1));
    EXPECT_EQ(folder.CountLog(kNoCaLine), 1u);
    EXPECT_FALSE(LoggedOn());
    EXPECT_TRUE(hub.Control().Connects().empty());

    // Each connect reads the CA again: still none.
    ReconnectByTimer(f);
    ASSERT_TRUE(WaitForRefusal(2));
    EXPECT_EQ(folder.CountLog(kNoCaLine), 2u);
    ASSERT_TRUE(WaitFor([] { return g_sslSocket.GetLinkState() == LINK_FAILED; }, kWait));
    ASSERT_TRUE(WaitForLinkClosed(2));

    // The CA put in place while the window runs: the next connect logs on.
    ASSERT_TRUE(hub.WriteCa(folder.ProgramDir()));
    ReconnectByTimer(f);
    ASSERT_TRUE(WaitFor(LoggedOn, kWait));
    EXPECT_EQ(folder.CountLog(kRefusedLine), 2u);
    EXPECT_EQ(folder.CountLog(kNoCaLine), 2u);
    EXPECT_EQ(hub.Control().Connects().size(), 1u);
    // The login was not asked again: soft encryption keeps its choice.
    EXPECT_EQ(prompter.dialogs.size(), 2u);
}

namespace {

// The read of the CA held, as a ca.cer on a slow disk or share holds it: shared
// with the hook, which may still be on its way out when the test ends.
struct HeldCaRead {
    std::atomic<bool> reached{false};
    std::atomic<bool> holding{false};
    std::atomic<bool> onWindowThread{false};
    testing_support::Signal release;
};

class HeldCaReadTest : public HubCaTest {
protected:
    ~HeldCaReadTest() override {
        held->release.Set();
        g_hubCaReadSeam.Clear();
    }
    std::shared_ptr<HeldCaRead> held = std::make_shared<HeldCaRead>();
};

}  // namespace

// The log-on's read of ca.cer is held: the window's events run meanwhile; let
// go, the station logs on with it.
TEST_F(HeldCaReadTest, TheWindowAnswersWhileTheLogOnsCaIsRead) {
    UiHub hub;
    ASSERT_TRUE(hub.WriteCa(folder.ProgramDir()));
    folder.WriteConfig("A1", {hub.Port()});
    AnswerLogin();
    const std::thread::id window = std::this_thread::get_id();
    g_hubCaReadSeam.Set([held = held, window] {
        if (held->reached.exchange(true)) return;   // the first read only
        held->onWindowThread = std::this_thread::get_id() == window;
        held->holding = true;
        held->release.Wait(kWait);
        held->holding = false;
    });
    StartFrame();
    ASSERT_TRUE(WaitFor([&] { return held->reached.load(); }, kWait)) << "the log-on never read its CA";
    bool fired = false, heldThen = false;
    QTimer::singleShot(0, frame.get(), [&] {
        fired = true;
        heldThen = held->holding;
    });
    EXPECT_TRUE(WaitFor([&] { return fired; }, kWait));
    EXPECT_TRUE(heldThen) << "the window waited for the CA's read";
    EXPECT_FALSE(held->onWindowThread);
    EXPECT_FALSE(LoggedOn());
    held->release.Set();
    ASSERT_TRUE(WaitFor(LoggedOn, kWait));
    EXPECT_EQ(folder.CountLog("服务器证书验证失败"), 0u);
}
