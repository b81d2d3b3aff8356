// Logging on to the hub: the certificate choice, the token PIN, the system
// password, the SSL context built from them, and connecting and disconnecting.
#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cerrno>

#include "app/Prompter.h"
#include "engine/CommandThread.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/taskchanges/LinkTaskChanges.h"
#include "frame/MainFrame.h"
#include "login/CaCertificate.h"
#include "login/CertDlg.h"
#include "login/KeyDlg.h"
#include "platform/TextCodec.h"
#include "ssl/HubConnection.h"
#include "ssl/ekey/CertText.h"
#include "ssl/ekey/ClientSslCtx.h"
#include "ssl/ekey/EnumKeyProviders.h"
#include "ssl/ekey/KeyUsage.h"

using namespace ui;

namespace {

// The certificate extension that holds a certificate's display name.
constexpr const char* kDisplayNameOid = "1.2.86.100.4.3.2";

int DisplayNameNid() {
    int nid = OBJ_txt2nid(kDisplayNameOid);
    if (nid == NID_undef) nid = OBJ_create(kDisplayNameOid, "newOID", "new Object Id");
    return nid;
}

// The display name from the certificate's extension: 1 found, 0 none, -1 the
// extension does not decode.
int ExtensionDisplayName(X509* cert, std::string& name) {
    const int nid = DisplayNameNid();
    const int position = nid == NID_undef ? -1 : X509_get_ext_by_NID(cert, nid, -1);
    if (position < 0) return 0;
    ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(cert, position));
    const unsigned char* p = ASN1_STRING_get0_data(data);
    ASN1_PRINTABLESTRING* text = d2i_ASN1_PRINTABLESTRING(nullptr, &p, ASN1_STRING_length(data));
    if (!text) {
        const unsigned long error = ERR_get_error();
        char buffer[256];
        ERR_error_string_n(error, buffer, sizeof buffer);
        LOG_MAIN(1, "d2i_ASN1_type_bytes error, errno=%d, errstr=%s", errno, buffer);
        return -1;
    }
    const int length = std::min(ASN1_STRING_length(text), 1023);
    LOG_MAIN(1, "extension content of 1.2.86.100.4.3.2 is %.*s, type is %d, len is %d", length,
             reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)), ASN1_STRING_type(text),
             ASN1_STRING_length(text));
    name.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)), static_cast<size_t>(length));
    ASN1_PRINTABLESTRING_free(text);
    return 1;
}

}  // namespace

int CMainFrame::EnumerateTokenKeys(std::vector<std::string>& names, std::vector<KeyCertPair>& pairs) {
    auto providers = EnumKeyProviders(kUsageDigitalSignature);
    LOG_MAIN(1, "Total [%lu] valid ekey found", static_cast<unsigned long>(providers.size()));
    for (auto& provider : providers) {
        for (auto& cert : provider->GetCertificates(kUsageDigitalSignature)) {
            pairs.emplace_back(provider, cert);
            const unsigned count = static_cast<unsigned>(pairs.size());
            const std::string providerName = provider->GetName();
            const std::string commonName = GetSubjectCommonName(cert.Get());
            LOG_MAIN(1, "[ %u: %s\t%s]", count, providerName.c_str(), commonName.c_str());
            std::string name;
            const int found = ExtensionDisplayName(cert.Get(), name);
            if (found < 0) return -1;
            if (found > 0) {
                LOG_MAIN(1, "ext[ %u: %s\t%s]", count, providerName.c_str(), name.c_str());
            } else {
                name = commonName;
                LOG_MAIN(1, "sub[ %u: %s\t%s]", count, providerName.c_str(), name.c_str());
            }
            names.push_back(name);
        }
    }
    return 0;
}

int CMainFrame::ChooseCertificate(const std::vector<std::string>& names, const std::vector<KeyCertPair>& pairs) {
    CCertDlg dialog(names, this);
    if (RunModal(&dialog) != QDialog::Accepted || dialog.m_bCancelled) {
        LOG_MAIN(1, "用户取消选择证书");
        return -2;
    }
    if (dialog.m_nChoice == 0) {
        LOG_MAIN(1, "软加密");
        m_bSoftEncryption = 1;
        m_keys.cert = OpenSSL_Ptr<X509>();
        m_keys.key = OpenSSL_Ptr<EVP_PKEY>();
        m_keys.keyProvider = RefPtr<KeyProvider>();
        return 0;
    }
    const size_t index = static_cast<size_t>(dialog.m_nChoice - 1);
    m_bSoftEncryption = 0;
    m_keys.keyProvider = pairs[index].provider;
    m_keys.cert = pairs[index].cert;
    m_sCertName = names[index];
    KeyProvider& provider = *m_keys.keyProvider;
    if (!provider.NeedsPin()) {
        if (!provider.Login(m_keys.cert, "")) {
            LOG_MAIN(1, "Ekey密码错误");
            return -2;
        }
        return 0;
    }
    LOG_MAIN(1, "Ekey需要输入密码");
    if (provider.IsPinLocked()) {
        LOG_MAIN(1, "用户PIN码已锁");
        MessageBox(this, QStringLiteral("用户PIN码已锁"), QStringLiteral("错误"), BoxIcon::Error);
        return -2;
    }
    if (provider.IsLastPinTry())
        MessageBox(this, QStringLiteral("这是最后一次输入尝试!"), QStringLiteral("注意"), BoxIcon::Warning);
    CKeyDlg pinDialog(QStringLiteral("Ekey密码"), this);
    if (RunModal(&pinDialog) != QDialog::Accepted || pinDialog.m_bCancelled) {
        LOG_MAIN(1, "用户取消EKey密码输入");
        return -2;
    }
    const bool loggedIn = provider.Login(m_keys.cert, pinDialog.Text().Get());
    // The PIN stays only where a reconnect will read the key again with it.
    if (loggedIn && g_context.m_config.IsReReadEkey) m_sPin.Assign(pinDialog.Text().Get());
    if (!loggedIn) {
        MessageBox(this, QStringLiteral("Ekey密码错误"), QStringLiteral("错误"), BoxIcon::Error);
        LOG_MAIN(1, "Ekey密码错误");
        return -2;
    }
    return 0;
}

// The system password travels in the connect request as 16 bytes of the hub's
// code page: at most 15 of them, zero-filled.
int CMainFrame::AskSystemPassword() {
    CKeyDlg dialog(QStringLiteral("系统密码"), this);
    if (RunModal(&dialog) != QDialog::Accepted || dialog.m_bCancelled) {
        LOG_MAIN(1, "用户取消系统密码输入");
        return -2;
    }
    std::string encoded;
    if (!platform::Utf8ToHub(dialog.Text().Get(), encoded)) {
        OPENSSL_cleanse(encoded.data(), encoded.size());
        MessageBox(this, QStringLiteral("系统密码含有主站编码不能表示的字符!"), QStringLiteral("错误"), BoxIcon::Error);
        return -2;
    }
    const bool stored = SetSystemPassword(encoded);
    OPENSSL_cleanse(encoded.data(), encoded.size());
    if (!stored) {
        MessageBox(this, QStringLiteral("输入的系统密码长度过长,密码长度应小于16!"), QStringLiteral("错误"),
                   BoxIcon::Error);
        return -2;
    }
    return 0;
}

int CMainFrame::CreateSslContext() {
    KeyCertPair chosen;
    const bool withCertificate = !m_bSoftEncryption && m_keys.keyProvider && m_keys.cert;
    if (withCertificate) chosen = KeyCertPair(m_keys.keyProvider, m_keys.cert);
    // The CA comes with the connect, read off the window's thread (CaCertificate.h).
    ClientSslSetup setup = BuildClientSslCtx(withCertificate ? &chosen : nullptr, CaCertificates());
    if (setup.status == ClientCtxStatus::kNoPrivateKey) {
        m_keys.cert = OpenSSL_Ptr<X509>();
        return -1;
    }
    if (!setup.ctx) {
        LOG_MAIN(3, "创建SSL_CTX失败");
        return -1;
    }
    // The connect puts it on the link; the old context stays there until then.
    m_pendingCtx->Put(setup.ctx.get());
    m_keys.sslCtx = std::move(setup.ctx);
    if (withCertificate) m_keys.key = std::move(setup.key);
    LOG_MAIN(1, "创建SSL_CTX成功");
    LOG_MAIN(1, "g_sslSocket初始化成功");
    return 0;
}

// A login again keeps the last login's certificate and key, and its context is
// made anew around them, to be given the CA the connect reads: a "ca.cer" put in
// place or replaced since is used by this connect, not only after a restart. When
// no new one can be made, the last one stays.
void CMainFrame::RenewSslContext() {
    SslCtxPtr ctx = NewSslCtx(m_keys.cert, m_keys.key, nullptr, nullptr);
    if (!ctx) return;
    m_pendingCtx->Put(ctx.get());
    m_keys.sslCtx = std::move(ctx);
}

int CMainFrame::LoginToHub() {
    if (m_bFirstLogin) {
        std::vector<std::string> names;
        std::vector<KeyCertPair> pairs;
        if (EnumerateTokenKeys(names, pairs) != 0) return -1;
        if (ChooseCertificate(names, pairs) != 0) return -1;
        if (AskSystemPassword() != 0) return -1;
        m_bFirstLogin = 0;
        return CreateSslContext();
    }
    if (m_bSoftEncryption || !g_context.m_config.IsReReadEkey) {
        // The first login got past the system password but made no context (its
        // certificate's key could not be had): without one the socket would
        // connect in plain TCP and send the system password in the clear.
        if (!m_keys.sslCtx) {
            LOG_MAIN(3, "没有可用的SSL_CTX,无法连接主站,请重起程序再试");
            return -2;
        }
        RenewSslContext();
        return 0;
    }
    LOG_MAIN(1, "重新查找原输入EKEY[%s]!", m_sCertName.c_str());
    std::vector<std::string> names;
    std::vector<KeyCertPair> pairs;
    if (EnumerateTokenKeys(names, pairs) != 0) return -1;
    auto it = std::find(names.begin(), names.end(), m_sCertName);
    if (it == names.end()) {
        LOG_MAIN(3, "无法找到此前输入的证书名[%s],请重起程序再试", m_sCertName.c_str());
        return -2;
    }
    const size_t index = static_cast<size_t>(it - names.begin());
    m_keys.keyProvider = pairs[index].provider;
    m_keys.cert = pairs[index].cert;
    LOG_MAIN(1, "匹配原输入证书名[%s]index[%d],准备连接主站...", m_sCertName.c_str(), static_cast<int>(index));
    KeyProvider& provider = *m_keys.keyProvider;
    if (!provider.NeedsPin()) return CreateSslContext();
    LOG_MAIN(1, "Ekey需要输入密码,使用原输入密码!");
    if (provider.IsPinLocked()) {
        LOG_MAIN(1, "用户PIN码已锁");
        return -2;
    }
    if (provider.IsLastPinTry()) {
        LOG_MAIN(3, "这是最后一次输入尝试输入EKEY密码,请手工操作");
        return -2;
    }
    if (!provider.Login(m_keys.cert, m_sPin.Get())) {
        LOG_MAIN(3, "EKEY密码与之前登陆的EKEY密码不一致，请手工操作");
        return -2;
    }
    return CreateSslContext();
}

void CMainFrame::ConnectAfterLogin(const char* logText) {
    if (LoginToHub() < 0) return;
    g_sslSocket.autoReconnect = 1;
    ResetAndConnect(logText);
    UpdateCommands();
}

// The clear waits for the file writer, the hub's CA is read from disk and the
// connect resolves the hub's name: all on the command thread. A disconnect given
// before the job runs clears the link's wish (autoReconnect), and the job then
// does not connect; the login's new context waits for the next connect.
void CMainFrame::ResetAndConnect(const char* logText) {
    const uint64_t job = PostCommand([text = std::string(logText), pending = m_pendingCtx,
                                      programDir = g_context.m_programDir] {
        ResetTasksBeforeConnect(g_context);
        LOG_MAIN(2, "%s", text.c_str());
        if (!g_sslSocket.autoReconnect.load()) return;
        if (SslCtxPtr ctx = pending->Take()) {
            TrustHubCa(ctx.get(), programDir);
            // The socket takes its own reference; the old context goes now.
            g_sslSocket.SetContext(ctx.get());
        }
        g_sslSocket.ConnectToHub();
    });
    if (job) m_connectJob = job;
}

bool CMainFrame::ConnectPending() const {
    return m_connectJob && m_pCommandThread && !m_pCommandThread->HasRun(m_connectJob);
}

void CMainFrame::OnConnect() { ConnectAfterLogin("正在手动连接服务器..."); }

void CMainFrame::OnDisconnect() {
    LOG_MAIN(3, "用户手工断开网络连接!");
    DisconnectHub();
    UpdateCommands();
}

void CMainFrame::DisconnectHub() {
    g_sslSocket.autoReconnect = 0;
    if (g_sslSocket.GetLinkState() == LINK_IDLE) return;
    PostCommand([] { ClearFileQueues(g_context); });
    SetContactIcons(2);
    g_sslSocket.Close(false, 0);
}

void CMainFrame::ReleaseLogin() {
    m_pendingCtx->Clear();
    m_sPin.Wipe();
    WipeSystemPassword();
}
