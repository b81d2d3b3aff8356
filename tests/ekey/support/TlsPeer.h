#pragma once
// A TLS server on 127.0.0.1 for one connection, in a thread of its own, and a
// client that connects to it with a given SSL context.
#include <openssl/ssl.h>

#include <string>
#include <thread>

#include "ssl/ekey/OpenSSL_Ptr.h"

namespace ekey_test {

struct ServerResult {
    bool handshake = false;
    std::string peerSubject;   // the client certificate's subject, one line
    int peerSignatureNid = 0;  // digest of the client's CertificateVerify
    int version = 0;
    std::string received;
};

class TlsServer {
public:
    // demandClientCert: the handshake fails without a client certificate, which
    // must verify against clientCa.
    TlsServer(X509* cert, EVP_PKEY* key, X509* clientCa, bool demandClientCert,
              const std::string& clientSigalgs = "");
    ~TlsServer();
    int Port() const { return m_port; }
    // Waits for the connection to end.
    ServerResult Result();

private:
    void Serve();
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    ServerResult m_result;
    bool m_joined = false;
};

struct ClientResult {
    bool handshake = false;    // the client's side finished (the server may still refuse)
    int version = 0;
    std::string error;   // OpenSSL's errors when the handshake failed
};

// Connects, handshakes, sends "hello" and closes.
ClientResult ConnectClient(SSL_CTX* ctx, int port);

}  // namespace ekey_test
