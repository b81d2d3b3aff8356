/*
 * Runs both ends of one TLS connection over IPv4 loopback for the tests. TlsServer builds its
 * context, binds a listening socket to a port the system picks, and starts a thread that accepts a
 * single connection, handshakes, records the outcome, reads one message and closes. Result joins
 * that thread before returning the record; if Result was never called, the destructor unblocks the
 * thread and joins it. ConnectClient dials the port with the caller's context, sends "hello",
 * waits for the server to close and returns the outcome along with OpenSSL's queued errors.
 */
#include "support/TlsPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ekey_test {

namespace {

// No test waits long for a peer that went wrong.
void SetTimeouts(int fd) {
    // Each receive and send on the socket gives up after five seconds.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Takes every error off the calling thread's queue, one formatted line per error.
std::string ErrorText() {
    std::string text;
    unsigned long e;
    char buffer[256];
    while ((e = ERR_get_error()) != 0) {
        ERR_error_string_n(e, buffer, sizeof buffer);
        text += buffer;
        text += '\n';
    }
    return text;
}

}  // namespace

TlsServer::TlsServer(X509* cert, EVP_PKEY* key, X509* clientCa, bool demandClientCert,
                     const std::string& clientSigalgs) {
    m_ctx = SSL_CTX_new(TLS_server_method());
    if (!m_ctx || SSL_CTX_use_certificate(m_ctx, cert) != 1 || SSL_CTX_use_PrivateKey(m_ctx, key) != 1) {
        throw std::runtime_error("server context");
    }
    // clientCa becomes the trust anchor for verifying client certificates.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(m_ctx), clientCa);
    if (demandClientCert) SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // Restricts the signature algorithms the server accepts for the client's CertificateVerify.
    if (!clientSigalgs.empty()) SSL_CTX_set1_client_sigalgs_list(m_ctx, clientSigalgs.c_str());
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel pick a free port; getsockname then reads the chosen port back into
    // addr.
    sockaddr_in addr = Loopback(0);
    socklen_t length = sizeof addr;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_listen, 1) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        throw std::runtime_error("listen");
    }
    m_port = ntohs(addr.sin_port);
    // The thread starts only after the socket is listening and m_port is set, so Port() is valid
    // as soon as the constructor returns.
    m_thread = std::thread([this] { Serve(); });
}

TlsServer::~TlsServer() {
    if (!m_joined) {
        // Shutting down the listening socket makes a blocked accept fail, so Serve returns and the
        // join cannot hang when no client ever connected.
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
    }
    close(m_listen);
    SSL_CTX_free(m_ctx);
}

void TlsServer::Serve() {
    int fd = accept(m_listen, nullptr, nullptr);
    // accept also fails after the destructor's shutdown; the record then keeps handshake false.
    if (fd < 0) return;
    SetTimeouts(fd);
    SSL* ssl = SSL_new(m_ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        m_result.handshake = true;
        m_result.version = SSL_version(ssl);
        // Records the digest NID that the client used to sign its CertificateVerify, when one is
        // available.
        SSL_get_peer_signature_nid(ssl, &m_result.peerSignatureNid);
        if (X509* peer = SSL_get1_peer_certificate(ssl)) {
            char line[512];
            X509_NAME_oneline(X509_get_subject_name(peer), line, sizeof line);
            m_result.peerSubject = line;
            X509_free(peer);
        }
        char buffer[64];
        // A single read of at most 64 bytes, which is enough for the client's "hello".
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n > 0) m_result.received.assign(buffer, static_cast<size_t>(n));
        SSL_shutdown(ssl);
    }
    // Clears this thread's error queue so that failures on the server side do not linger.
    ERR_clear_error();
    SSL_free(ssl);
    close(fd);
}

// The thread is joined once; later calls return the stored record.
ServerResult TlsServer::Result() {
    if (!m_joined) {
        m_thread.join();
        m_joined = true;
    }
    return m_result;
}

ClientResult ConnectClient(SSL_CTX* ctx, int port) {
    ClientResult result;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    SetTimeouts(fd);
    sockaddr_in addr = Loopback(port);
    // A failed connect returns before any SSL object exists.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        result.error = "connect failed";
        return result;
    }
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) {
        result.handshake = true;
        result.version = SSL_version(ssl);
        SSL_write(ssl, "hello", 5);
        char buffer[16];
        // The server never replies, so this read returns when the server shuts the connection down
        // or when the receive timeout passes.
        SSL_read(ssl, buffer, sizeof buffer);   // until the server closes
        SSL_shutdown(ssl);
    }
    // The error queue is read on every path, including after a successful handshake.
    result.error = ErrorText();
    SSL_free(ssl);
    close(fd);
    return result;
}

}  // namespace ekey_test
