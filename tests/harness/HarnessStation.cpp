/*
 * Runs one headless station on the program's global engine and hub connection. Start claims the
 * process-wide flag, points the engine at the program folder, loads and overrides the
 * configuration, clears what an earlier run left, and then starts the link, the task databases,
 * the threads and the TLS login, in that order. Any failing step goes through Fail, which records
 * the reason and calls Stop. Stop therefore has to handle a half-started station, and it skips
 * each thread or object that was never made. Connect and Disconnect act on the live link, and the
 * Wait helpers poll the link, the engine or today's log until a timeout.
 */
#include "harness/HarnessStation.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "engine/Logger.h"
#include "engine/ScanSendPath.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/WorkerThreads.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/taskchanges/OwedWords.h"
#include "platform/FileSystem.h"
#include "platform/WindowMessage.h"
#include "ssl/HubConnection.h"
#include "ssl/ekey/CertText.h"
#include "ssl/ekey/ClientSslCtx.h"
#include "ssl/ekey/EnumKeyProviders.h"
#include "ssl/ekey/KeyUsage.h"
#include "ssl/ekey/LoginSecrets.h"
#include "support/TestSupport.h"

namespace harness {

namespace {

// The process's globals serve one station at a time.
std::atomic<bool> s_active{false};

using testing_support::WaitUntil;

}  // namespace

Station::Station(StationOptions options) : m_options(std::move(options)) {}

Station::~Station() { Stop(); }

CTransferContext& Station::Engine() { return g_context; }
HubConnection& Station::Link() { return g_sslSocket; }

bool Station::Fail(const std::string& reason) {
    m_error = reason;
    Stop();
    return false;
}

bool Station::Start() {
    if (m_started) return true;
    // exchange sets the flag and returns its old value, so only the first of two stations gets it.
    // The second returns here without setting m_started, so its Stop and destructor leave the
    // first station's flag alone.
    if (s_active.exchange(true)) {
        m_error = "another station runs in this process";
        return false;
    }
    // This is set before any step that can fail, so that Stop, called from Fail, runs the clean-up
    // and releases s_active.
    m_started = true;
    m_error.clear();

    // The program folder: logs, configuration and task databases go around it.
    if (m_options.programDir.empty()) return Fail("no program folder");
    // MIRVO_HOME holds the program folder while the station runs, and Stop resets m_home.
    m_home.emplace("MIRVO_HOME", m_options.programDir);
    platform::CreateDirectories(m_options.programDir);
    g_context.SetProgramDir(m_options.programDir);
    g_context.Layout().CreateLogAndCfgDirs();
    g_context.OpenDayLogs();
    g_context.m_fileBufferSize = m_options.fileBufferSize ? m_options.fileBufferSize : kFileBufferSize;
    if (g_context.InitSystemVariables() != 0) return Fail("the engine's events");
    // LoadConfiguration calls Fail itself, so its false is returned as it is.
    if (!LoadConfiguration()) return false;
    ResetRunState();

    m_window = std::make_unique<HarnessWindow>(g_context, m_options.answerLinkMessages);
    // From here on, the engine's messages go to this window. Stop detaches it only if it is still
    // the main window.
    platform::SetMainWnd(m_window.get());

    if (int rc = g_sslSocket.Init(&g_context, 1); rc != 0) return Fail("HubConnection::Init: " + std::to_string(rc));
    g_sendTasks.Init(1);
    g_recvTasks.Init(2);
    NoteOldOwedFile(g_context.Layout().ProgramDir());
    if (!StartThreads()) return false;
    // Start does not connect. The link gets its SSL context here, and Connect is a separate call.
    return Login();
}

bool Station::LoadConfiguration() {
    const FolderLayout layout = g_context.Layout();
    // The options below are applied over whatever these three reads leave in m_config.
    g_context.ReadConfigIni(layout.ConfigIni());
    g_context.ReadDetailIni(layout.DetailIni());
    g_context.ReadAdvnIni(layout.AdvnIni());
    StationConfig& config = g_context.m_config;
    if (!m_options.userId.empty()) config.USERID = m_options.userId;
    if (!m_options.hubs.empty()) {
        // UseIpPort keeps one bit per address. For example, two hubs fill addresses 1 and 2 and
        // give UseIpPort 1|2 = 3.
        if (m_options.hubs.size() > 4) return Fail("more than four hub addresses");
        // This is cleared first, so the file's own address bits go and only the given addresses
        // remain.
        config.UseIpPort = 0;
        for (size_t i = 0; i < m_options.hubs.size(); ++i) {
            const int n = static_cast<int>(i) + 1;
            config.IpAddress(n) = m_options.hubs[i].host;
            config.Port(n) = m_options.hubs[i].port;
            config.UseIpPort |= 1 << i;
        }
    }
    // This is checked after the override, so an id from either the file or the options passes.
    if (config.USERID.empty()) return Fail("no station id");
    g_context.ExpandAdvnPathRules();
    return true;
}

// What an earlier station of this process left in the engine.
void Station::ResetRunState() {
    CTransferContext& c = g_context;
    c.m_running.Set(1);
    c.m_loggedOn.Set(0);
    c.m_registered = 0;
    c.m_msgQueue.Clear();
    c.m_dataQueue.Clear();
    c.m_peerStates.clear();
    c.m_stationList.clear();
    c.m_bPeerStatesDone = 1;
    c.m_bStationListDone = 1;
    c.MaxIPUpPktSize = 4096;
    // A positive maxUpSpeed option is used; otherwise the up speed is 64000 bit/s, the same as the
    // down speed.
    c.MaxIPUpSpeed = m_options.maxUpSpeed > 0 ? m_options.maxUpSpeed : 64000;
    c.MaxIPDownSpeed = 64000;
    c.MaxRelation = 0;
    c.KeepFileDate = 0;
    {
        // The pacing time and the owed bits are zeroed under m_pacingLock, so pacing starts over
        // for this run.
        CAutoLock lock(c.m_pacingLock);
        c.m_lastSendTick = 0;
        c.m_outstandingBits = 0;
    }
}

bool Station::StartThreads() {
    // The scan thread gets a check that is true only while the link is in its normal state.
    m_scanThread = std::make_unique<ScanSendPath>(g_context, [] { return g_sslSocket.GetLinkState() == LINK_NORMAL; });
    if (m_scanThread->Start() != 0) return Fail("the scan thread");
    // The comm thread is a plain std::thread. Stop calls g_sslSocket.Stop before it joins this
    // thread.
    m_commThread = std::thread([] { CommThreadProc(&g_sslSocket); });
    m_messageThread = std::make_unique<MessageProcessThread>(&g_context);
    if (m_messageThread->Start() != 0) return Fail("初始化消息处理线程失败,请查看日志!");
    m_dataThread = std::make_unique<DataProcessThread>(&g_context);
    if (m_dataThread->Start() != 0) return Fail("初始化数据处理线程失败,请查看日志!");
    m_sendDataThread = std::make_unique<SendDataThread>(&g_context);
    if (m_sendDataThread->Start() != 0) return Fail("初始化发送数据处理线程失败,请查看日志!");
    m_wordThread = std::make_unique<WordSendThread>(&g_context);
    if (m_wordThread->Start() != 0) return Fail("初始化文件任务状态发送线程失败,请查看日志!");
    return true;
}

// The hub's certificate is checked against the CA; the system password goes
// into the connect request. Without a key provider: soft encryption, no client
// certificate. With one: its certificate is the client's, the key signs on the
// token, and the login keeps both (and the provider) for reconnects.
bool Station::Login() {
    if (!SetSystemPassword(m_options.systemPassword)) return Fail("system password longer than 15 bytes");
    // With no caFile given, ca.cer in the program folder is used.
    const std::string caFile = m_options.caFile.empty() ? m_options.programDir + "/ca.cer" : m_options.caFile;
    const CaCertificates ca = LoadCaCertificates(caFile);
    if (ca.empty()) return Fail("no CA certificate in " + caFile);
    KeyCertPair chosen;
    const bool withCertificate = !m_options.keyProvider.empty();
    std::string error;
    if (withCertificate && !ChooseCertificate(&chosen, &error)) {
        chosen = KeyCertPair();   // the token's objects go before the shutdown's clean-up
        return Fail(error);
    }
    // A null pair builds a context for soft encryption, with no client certificate.
    ClientSslSetup setup = BuildClientSslCtx(withCertificate ? &chosen : nullptr, ca);
    if (!setup.ctx) return Fail("创建SSL_CTX失败: " + std::to_string(static_cast<int>(setup.status)));
    // The context, and with a certificate also the provider, the certificate and the key, move
    // into m_keys. ShutdownSecureLink releases them at Stop.
    m_keys.sslCtx = std::move(setup.ctx);
    if (withCertificate) {
        m_keys.keyProvider = chosen.provider;
        m_keys.cert = chosen.cert;
        m_keys.key = std::move(setup.key);
    }
    g_sslSocket.SetContext(m_keys.sslCtx.get());
    return true;
}

// As the login dialog does: the named provider among those with a signing
// certificate, the certificate by its common name, and the PIN given to the
// token when it asks for one. The PIN goes into no message.
bool Station::ChooseCertificate(KeyCertPair* chosen, std::string* error) {
    // The PIN is copied into the wiped holder, and the option's bytes are overwritten before it is
    // cleared, so the options no longer hold it.
    m_pin.Assign(m_options.pin);
    OPENSSL_cleanse(m_options.pin.data(), m_options.pin.size());
    m_options.pin.clear();
    // Only the first provider with the matching name is searched. The outer break runs whether or
    // not a certificate matched. With no common name given, its first certificate is taken.
    for (auto& provider : EnumKeyProviders(kUsageDigitalSignature)) {
        if (provider->GetName() != m_options.keyProvider) continue;
        for (auto& cert : provider->GetCertificates(kUsageDigitalSignature)) {
            if (m_options.certCommonName.empty() || GetSubjectCommonName(cert.Get()) == m_options.certCommonName) {
                *chosen = KeyCertPair(provider, cert);
                break;
            }
        }
        break;
    }
    // provider stays empty when no provider or certificate matched.
    if (!chosen->provider) {
        *error = "no certificate of " + m_options.keyProvider;
        return false;
    }
    KeyProvider& provider = *chosen->provider;
    // A locked PIN is reported without trying to log in. After a failed login the lock is checked
    // again, so an attempt that locks the token reports the lock rather than a wrong PIN.
    if (provider.NeedsPin()) {
        if (provider.IsPinLocked()) *error = "the token's PIN is locked";
        else if (!provider.Login(chosen->cert, m_pin.Get())) *error = provider.IsPinLocked() ? "the token's PIN is locked" : "wrong PIN";
    } else if (!provider.Login(chosen->cert, "")) {
        *error = "the key provider refused the login";
    }
    // Success means no error was written. Login passes the string in empty.
    return error->empty();
}

void Station::Connect() {
    g_context.m_sendQueue.ClearAll();
    g_context.m_recvQueue.ClearAll();
    g_sendTasks.ResetTaskStates();
    g_recvTasks.ResetTaskStates();
    // Automatic reconnection is on until Disconnect turns it off.
    g_sslSocket.autoReconnect = 1;
    g_sslSocket.ConnectToHub();
}

void Station::Disconnect() {
    g_sslSocket.autoReconnect = 0;
    // A link that never left the idle state has nothing to close, and the queues are left as they
    // are.
    if (g_sslSocket.GetLinkState() == LINK_IDLE) return;
    g_context.m_sendQueue.ClearAll();
    g_context.m_recvQueue.ClearAll();
    g_sslSocket.Close(false, 0);
}

void Station::Stop() {
    // A station that was never started or is already stopped returns here, so the destructor after
    // an explicit Stop does nothing.
    if (!m_started) return;
    CTransferContext& c = g_context;
    c.m_running.Set(0);
    c.m_loggedOn.Set(0);
    // This runs only when the data thread exists and its event was made. It sets the exit event
    // and waits up to 10 s for the answer, before the link is closed.
    if (m_dataThread && c.m_hDataProcessExitEvent) {
        LOG_MAIN(1, "设置关闭数据线程事件!");
        c.m_hDataProcessExitEvent->Set();
        c.m_hDataProcessExitEventAns->Wait(10000);
    }
    // joinable means StartThreads got as far as the comm thread.
    if (m_commThread.joinable()) {
        LOG_MAIN(1, "开始关闭网络连接!");
        Disconnect();
        c.m_sendQueue.ClearAll();
        c.m_recvQueue.ClearAll();
        g_sslSocket.Stop();
    }
    LOG_MAIN(1, "关闭SOCKET处理!");
    if (m_scanThread) m_scanThread->Join();
    m_scanThread.reset();
    LOG_MAIN(1, "关闭扫描线程!");
    if (m_commThread.joinable()) m_commThread.join();
    LOG_MAIN(1, "关闭网络连接线程!");
    // The threads are joined in this order: word, send-data, data, message. Each pointer is reset,
    // whether or not it started.
    for (auto* thread : {&m_wordThread, &m_sendDataThread, &m_dataThread, &m_messageThread}) {
        if (*thread) (*thread)->Join();
        thread->reset();
    }
    // The TLS objects and login keys are released only after every thread has been joined.
    ShutdownSecureLink(g_sslSocket, m_keys);
    m_pin.Wipe();

    if (m_window) {
        if (platform::GetMainWnd() == m_window.get()) platform::SetMainWnd(nullptr);
        m_window->Close();
    }
    // s_active is released last, so another station can start only after all of this clean-up.
    m_home.reset();
    m_started = false;
    s_active = false;
}

int Station::LinkState() { return g_sslSocket.GetLinkState(); }

bool Station::WaitForLinkState(int state, int timeoutMs) {
    return WaitUntil([&] { return LinkState() == state; }, timeoutMs);
}

bool Station::LoggedOn() { return g_context.m_loggedOn.Get() != 0; }

bool Station::WaitLoggedOn(int timeoutMs) {
    return WaitUntil([&] { return LoggedOn(); }, timeoutMs);
}

bool Station::WaitQueuesEmpty(int timeoutMs) {
    return WaitUntil([] { return g_context.m_msgQueue.Size() == 0 && g_context.m_dataQueue.Size() == 0; }, timeoutMs);
}

std::vector<std::string> Station::LogLines() { return testing_support::ReadLines(g_mainLog.Path()); }

size_t Station::CountLog(const std::string& text) {
    size_t n = 0;
    // This counts lines, not occurrences, so a line that holds text twice counts once.
    for (const auto& line : LogLines()) n += line.find(text) != std::string::npos;
    return n;
}

bool Station::WaitForLog(const std::string& text, int timeoutMs) {
    // Each check rereads the whole log file.
    return WaitUntil([&] { return CountLog(text) > 0; }, timeoutMs);
}

}  // namespace harness
