// The CA of the log-on: the program folder's "ca.cer", else the file the
// deployment installed. An installed file that holds no certificate is logged as
// the CA that cannot be decoded; none at all only as the hub that cannot verify.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ekey/support/TestPki.h"
#include "engine/Logger.h"
#include "login/CaCertificate.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

enum class File { kNone, kValid, kCorrupt };
enum class Chosen { kNone, kLocal, kInstalled };

TEST(CaCertificate, AnInstalledFileWithoutACertificateIsLoggedAsOneThatCannotBeDecoded) {
    testing_support::ProgramHome home;
    g_mainLog.SetFile("t.log");
    const ekey_test::TestCa localCa = ekey_test::MakeCa("Local CA");
    const ekey_test::TestCa installedCa = ekey_test::MakeCa("Installed CA", ekey_test::kOtherKey);
    const std::string programDir = home.ProgramDir();
    const std::string local = programDir + "/ca.cer";
    const std::string installed = home.Root() + "/share/mirvo/ca.cer";
    platform::CreateDirectories(programDir);
    platform::CreateDirectories(home.Root() + "/share/mirvo");
    const std::string noCa = " [警告] 没有可用的CA证书([" + local + "]和[" + installed + "]都无法读取),主站证书无法验证";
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
    const std::string log = home.LogDir() + "/t.log";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        put(local, c.local, localCa.cert.Get());
        put(installed, c.installed, installedCa.cert.Get());
        const size_t before = testing_support::ReadLines(log).size();

        const OpenSSL_Ptr<X509> ca = LoadHubCa(programDir, installed);
        X509* expected = c.chosen == Chosen::kLocal       ? localCa.cert.Get()
                         : c.chosen == Chosen::kInstalled ? installedCa.cert.Get()
                                                          : nullptr;
        EXPECT_EQ(ca.Get() != nullptr, expected != nullptr);
        if (ca && expected) {
            EXPECT_EQ(X509_cmp(ca.Get(), expected), 0);
        }
        const auto lines = testing_support::ReadLines(log);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), c.lines);
    }
}

}  // namespace
