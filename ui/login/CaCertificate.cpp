/*
 * Loads the hub's CA certificates, first from the program folder and then from the installed path,
 * and puts them in a new store on an SSL context. It also keeps the log-on's context in a
 * mutex-guarded slot until the command thread takes it.
 */
#include "login/CaCertificate.h"

#include <openssl/err.h>

#include <utility>

#include "engine/Logger.h"
#include "platform/FileSystem.h"
#include "ssl/ekey/ClientSslCtx.h"

std::string InstalledCaPath() {
    return ParentFolder(ParentFolder(platform::GetProgramPath())) + "/share/mirvo/ca.cer";
}

platform::TestSeam<> g_hubCaReadSeam;

CaCertificates LoadHubCa(const std::string& programDir, const std::string& installed) {
    g_hubCaReadSeam.Call();
    const std::string local = programDir + "/ca.cer";
    CaCertificates ca = LoadCaCertificates(local);
    if (!ca.empty()) return ca;
    // Clears the errors the failed local read queued, so the next OpenSSL call on this thread does
    // not report them.
    ERR_clear_error();
    // The installed CA stands in for one built into the program: a file there that
    // holds no certificate is a broken deployment, and the log says so.
    std::string bytes;
    if (ReadCaFile(installed, bytes)) {
        ca = DecodeCaCertificates(bytes);
        if (!ca.empty()) return ca;
        ERR_clear_error();
        LOG_MAIN(1, "d2i_X509 CA failed!");
    }
    LOG_MAIN(3, "没有可用的CA证书([%s]和[%s]都无法读取),主站证书无法验证,无法登录主站", local.c_str(),
             installed.c_str());
    return ca;
}

void TrustHubCa(SSL_CTX* ctx, const std::string& programDir) {
    if (X509_STORE* store = NewCaStore(LoadHubCa(programDir))) SSL_CTX_set_cert_store(ctx, store);
}

void PendingHubContext::Put(SSL_CTX* ctx) {
    // The reference is taken before locking, so the caller still owns and frees its own. The
    // context swapped out into held is released when held goes out of scope, after the guard has
    // unlocked.
    if (ctx) SSL_CTX_up_ref(ctx);
    SslCtxPtr held(ctx);
    std::lock_guard<std::mutex> guard(m_lock);
    std::swap(m_ctx, held);
}

SslCtxPtr PendingHubContext::Take() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Moving out empties m_ctx, so a second Take returns null until the next Put.
    return std::move(m_ctx);
}

void PendingHubContext::Clear() { Take().reset(); }
