// A station logs on to a hub that demands a client certificate: with the key on a
// SoftHSM2 token (the PIN given when the token asks) and with the CryptoAPI
// stand-in's store. A wrong PIN stops the login before any connection, and the
// PIN is written to no log and no output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ekey/support/CapiStore.h"
#include "ekey/support/SoftHsm.h"
#include "harness/HarnessStation.h"
#include "hub/HubControl.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "platform/FileSystem.h"
#include "ssl/HubConnection.h"
#include "ssl/ekey/EnumKeyProviders.h"
#include "support/TestSupport.h"

using harness::Station;
using harness::StationOptions;
using testhub::Credential;
using testhub::HubControl;
using testhub::TestCa;
using testhub::TestHub;

using testing_support::ScopedEnv;

namespace {

constexpr int kWait = testing_support::kResultWaitMs;   // only against a hang
constexpr const char* kLabel = "Station Token";
constexpr const char* kPin = "583920";
constexpr const char* kWrongPin = "174465";
constexpr const char* kSoPin = "90817263";
constexpr const char* kStationCn = "token station A1";


// A hub that refuses a client without a certificate from the CA.
struct DemandingHub {
    DemandingHub(const Credential& cert, const TestCa& ca) : server(Options(cert, ca)) {
        HubControl::Options o;
        o.stations = {{"B2", "b2", true}};
        o.password = "sys-pass";
        control = std::make_unique<HubControl>(server, o);
        port = server.Start();
    }
    ~DemandingHub() { server.Stop(); }
    static testhub::HubOptions Options(const Credential& cert, const TestCa& ca) {
        testhub::HubOptions o;
        o.server = &cert;
        o.clientCa = &ca;
        o.requireClientCert = true;
        return o;
    }

    TestHub server;
    std::unique_ptr<HubControl> control;
    uint16_t port = 0;
};

class TokenLoginTest : public ::testing::Test {
protected:
    // RSA key making is the slow part: one CA, hub and station certificate for all.
    static void SetUpTestSuite() {
        ca = new TestCa("token login CA");
        hubCert = new Credential(ca->Issue("127.0.0.1", true));
        stationCert = new Credential(ca->Issue(kStationCn, false, testhub::KeyType::Rsa));
    }
    static void TearDownTestSuite() {
        delete stationCert;
        delete hubCert;
        delete ca;
    }

    TokenLoginTest()
        : modules("MIRVO_PKCS11_MODULES", ekey_test::SoftHsm::Module()),
          moduleDir("MIRVO_PKCS11_MODULE_DIR", root / "no-modules"),
          emptyCapiStore("MIRVO_CAPI_STORE", root / "no-capi-store") {
        platform::CreateDirectories(ProgramDir());
        EXPECT_TRUE(ca->WriteCert(ProgramDir() + "/ca.cer"));
    }
    ~TokenLoginTest() override {
        if (station) station->Stop();
    }

    std::string ProgramDir() const { return root / "prog"; }

    void MakeToken() {
        hsm.InitToken(kLabel, kSoPin, kPin);
        hsm.ImportKey(kLabel, kPin, stationCert->key.get(), "01");
        hsm.ImportCert(kLabel, kPin, stationCert->cert.get(), "01");
    }

    StationOptions Options(uint16_t port, const std::string& provider, const std::string& pin) {
        StationOptions o;
        o.programDir = ProgramDir();
        o.userId = "A1";
        o.systemPassword = "sys-pass";
        o.hubs.push_back({"127.0.0.1", port});
        o.keyProvider = provider;
        o.certCommonName = kStationCn;
        o.pin = pin;
        return o;
    }

    // Starts, connects and waits for the log-on; the hub's view of the client's
    // certificate subject.
    std::string LogOn(DemandingHub& hub, StationOptions options) {
        station = std::make_unique<Station>(std::move(options));
        if (!station->Start()) return "start failed: " + station->Error();
        station->Connect();
        if (!station->WaitLoggedOn(kWait)) return "not logged on";
        auto session = hub.server.WaitForSession(kWait);
        std::string subject = session ? session->PeerSubject() : "no session";
        station->Stop();
        return subject;
    }

    // A wrong PIN: Start fails before the link is touched.
    void FailWithWrongPin(DemandingHub& hub) {
        station = std::make_unique<Station>(Options(hub.port, kLabel, kWrongPin));
        EXPECT_FALSE(station->Start());
        EXPECT_EQ(station->Error(), "wrong PIN");
        EXPECT_FALSE(station->Running());
        EXPECT_EQ(station->LinkState(), LINK_IDLE);
        station.reset();
    }

    static TestCa* ca;
    static Credential* hubCert;
    static Credential* stationCert;

    testing_support::TempDir root;
    ScopedEnv modules, moduleDir, emptyCapiStore;
    ekey_test::SoftHsm hsm;
    std::unique_ptr<Station> station;
};

TestCa* TokenLoginTest::ca = nullptr;
Credential* TokenLoginTest::hubCert = nullptr;
Credential* TokenLoginTest::stationCert = nullptr;

const std::string kSubject = std::string("CN=") + kStationCn;

TEST_F(TokenLoginTest, LogsOnWithTheTokenKey) {
    MakeToken();
    DemandingHub hub(*hubCert, *ca);
    ASSERT_NE(hub.port, 0);
    const std::string subject = LogOn(hub, Options(hub.port, kLabel, kPin));
    EXPECT_NE(subject.find(kSubject), std::string::npos) << subject;
    EXPECT_EQ(hub.server.HandshakeFailures(), 0);
}

TEST_F(TokenLoginTest, WrongPinConnectsNowhereAndTheRightOneStillWorks) {
    MakeToken();
    DemandingHub hub(*hubCert, *ca);
    FailWithWrongPin(hub);
    EXPECT_TRUE(hub.server.Sessions().empty());
    EXPECT_EQ(hub.server.HandshakeFailures(), 0) << "no connection was even tried";
    // The failed login released the process's station and the token's session.
    const std::string subject = LogOn(hub, Options(hub.port, kLabel, kPin));
    EXPECT_NE(subject.find(kSubject), std::string::npos) << subject;
}

TEST_F(TokenLoginTest, UnknownProviderFailsTheLogin) {
    MakeToken();
    DemandingHub hub(*hubCert, *ca);
    station = std::make_unique<Station>(Options(hub.port, "no such token", kPin));
    EXPECT_FALSE(station->Start());
    EXPECT_EQ(station->Error(), "no certificate of no such token");
    EXPECT_TRUE(hub.server.Sessions().empty());
}

TEST_F(TokenLoginTest, LogsOnWithTheCryptoApiStore) {
    ekey_test::CapiStore store;   // replaces the empty store of the fixture
    store.Add("station", stationCert->cert.get(), stationCert->key.get(), kTokenCspName);
    DemandingHub hub(*hubCert, *ca);
    const std::string subject = LogOn(hub, Options(hub.port, kTokenCspName, ""));
    EXPECT_NE(subject.find(kSubject), std::string::npos) << subject;
}

// Every file under the folder that holds text.
bool AnyFileHolds(const std::string& folder, const std::string& text, std::string* where) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        if (testing_support::ReadFile(entry.path().string()).find(text) != std::string::npos) {
            *where = entry.path().string();
            return true;
        }
    }
    return false;
}

TEST_F(TokenLoginTest, PinReachesNoLogAndNoOutput) {
    MakeToken();
    DemandingHub hub(*hubCert, *ca);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    FailWithWrongPin(hub);
    const std::string subject = LogOn(hub, Options(hub.port, kLabel, kPin));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(subject.find(kSubject), std::string::npos) << subject;

    for (const char* pin : {kPin, kWrongPin}) {
        SCOPED_TRACE(pin);
        EXPECT_EQ(out.find(pin), std::string::npos);
        EXPECT_EQ(err.find(pin), std::string::npos);
        std::string where;
        EXPECT_FALSE(AnyFileHolds(root.Path(), pin, &where)) << where;
    }
    // The scan looked at real log lines.
    std::string where;
    EXPECT_TRUE(AnyFileHolds(root / "log", "SOCKET", &where));
}

}  // namespace
