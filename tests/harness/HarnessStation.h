#pragma once
// A station without the user interface, for end-to-end tests: the engine object
// with its task databases and logs in a program folder the test gives, the
// send-folder scan thread, the hub connection with its comm thread, the engine's
// message, data and send-data threads, and a login with a system password and
// either soft encryption or a certificate whose key a token holds. It starts and
// stops them in the order the main window does.
//
// The engine (g_context), the logs, the task databases and the hub connection
// (g_sslSocket) are the program's global objects, so one station runs in a
// process at a time; it can be started again after Stop. Tests that need two
// stations run the second one as the program harness_station.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/HarnessWindow.h"
#include "ssl/SecureLinkShutdown.h"
#include "ssl/ekey/KeyProvider.h"
#include "ssl/ekey/LoginSecrets.h"
#include "support/TestSupport.h"

class CTransferContext;
class HubConnection;
class ThreadBase;

namespace harness {

struct HubEndpoint {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
};

struct StationOptions {
    // The program folder (it becomes MIRVO_HOME): the task databases lie in it,
    // "log", "cfg" and "HUB" beside it. Created when missing.
    std::string programDir;
    // Applied over what cfg/config.ini says (when given).
    std::string userId;
    std::vector<HubEndpoint> hubs;   // at most 4, in order; replaces the file's addresses
    std::string systemPassword;      // at most 15 bytes
    // The CA the hub's certificate must verify against; empty: "ca.cer" in the
    // program folder, as the program looks for it.
    std::string caFile;
    int maxUpSpeed = 0;              // bits per second; 0: the engine's default
    uint32_t fileBufferSize = 0;     // the file queues' buffer slots; 0: the engine's default
    bool answerLinkMessages = true;  // the window acts on link results and closes
    // The certificate login: the key provider's name (a token label, or the CSP's
    // name for the CryptoAPI store); empty for soft encryption.
    std::string keyProvider;
    // The common name of the provider's certificate to use; empty: its first.
    std::string certCommonName;
    // The token PIN, used when the token asks for one. The station takes it into
    // a wiped holder at Start and clears it here.
    std::string pin;
};

class Station {
public:
    explicit Station(StationOptions options);
    ~Station();   // stops what runs
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Engine, task databases, hub connection, threads and the login. False with a
    // reason (Error) when a step fails; what had started is stopped again.
    bool Start();
    // The connect command: file queues cleared and task states reset, automatic
    // reconnection on, connect to the next hub address.
    void Connect();
    // The disconnect command: automatic reconnection off; unless the link was
    // never started, the file queues cleared and the link closed.
    void Disconnect();
    // The main window's shutdown order: running and logged-on flags cleared, the
    // data thread's exit handshake, the link closed, the file queues cleared, the
    // socket's worker stopped,
    // the scan thread, the comm thread and then the send-data, data and message
    // threads joined, the link's TLS objects and the login released.
    void Stop();

    bool Running() const { return m_started; }
    const std::string& Error() const { return m_error; }

    int LinkState();
    bool WaitForLinkState(int state, int timeoutMs);
    bool LoggedOn();
    bool WaitLoggedOn(int timeoutMs);
    // Waits until the hub connection has framed nothing for the moment and the
    // engine's queues are empty (the threads took every packet).
    bool WaitQueuesEmpty(int timeoutMs);

    HarnessWindow& Window() { return *m_window; }
    // Lines of today's system log (all levels but 0), and a wait for a line that
    // holds text.
    std::vector<std::string> LogLines();
    bool WaitForLog(const std::string& text, int timeoutMs);
    size_t CountLog(const std::string& text);

    CTransferContext& Engine();
    HubConnection& Link();

private:
    bool Fail(const std::string& reason);
    bool LoadConfiguration();
    void ResetRunState();
    bool StartThreads();
    bool Login();
    bool ChooseCertificate(KeyCertPair* chosen, std::string* error);

    StationOptions m_options;
    std::string m_error;
    bool m_started = false;
    std::optional<testing_support::ScopedEnv> m_home;   // MIRVO_HOME while started
    std::unique_ptr<HarnessWindow> m_window;
    std::unique_ptr<ThreadBase> m_scanThread;
    std::thread m_commThread;
    std::unique_ptr<ThreadBase> m_messageThread, m_dataThread, m_sendDataThread, m_wordThread;
    LoginKeys m_keys;
    SecretString m_pin;   // kept for reconnects, as the login does; wiped at Stop
};

}  // namespace harness
