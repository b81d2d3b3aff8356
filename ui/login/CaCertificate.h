#pragma once
// The CA the hub's certificate must verify against: "ca.cer" in the program
// folder, else the CA the deployment installed beside the program
// (<bin>/../share/mirvo/ca.cer). Either file may hold a root CA and its
// intermediates, or an intermediate alone: each certificate is trusted as it
// stands. It is read at every connect, so a file put in place while the program
// runs is used by the next one; only a regular file of at most 1 MiB is read, and
// anything else under the name is logged as unusable. With neither, no hub's
// certificate verifies, the station cannot log on, and the log says so.
//
// The file is read where the connect runs (the command thread), never on the
// window's thread: it may lie on a slow disk or a share. A log-on on the window's
// thread makes its context without the CA and leaves it in a PendingHubContext;
// the connect gives it the CA and puts it on the link.
#include <mutex>
#include <string>

#include "platform/TestSeam.h"
#include "ssl/ekey/ClientSslCtx.h"

// The deployment's CA file for the running program.
std::string InstalledCaPath();
// The CA certificates from programDir's "ca.cer", else from the installed file.
CaCertificates LoadHubCa(const std::string& programDir, const std::string& installed = InstalledCaPath());

// Gives ctx, a context no link has used yet, a store of the hub's CA read now.
// Without a CA it keeps its empty store, against which no hub verifies.
void TrustHubCa(SSL_CTX* ctx, const std::string& programDir);

// Test seam: called by LoadHubCa before each read of the hub's CA, on the thread
// that reads it.
extern platform::TestSeam<> g_hubCaReadSeam;

// The context of the last log-on until a connect takes it: made on the window's
// thread, taken on the command thread.
class PendingHubContext {
public:
    // Holds a reference of its own; one not taken yet is dropped.
    void Put(SSL_CTX* ctx);
    // The context waiting, or null.
    SslCtxPtr Take();
    // Before the login's keys are released at exit: a context still held then
    // would outlive the key it holds.
    void Clear();

private:
    std::mutex m_lock;
    SslCtxPtr m_ctx;
};
