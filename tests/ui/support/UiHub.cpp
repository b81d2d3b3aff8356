/*
 * Sets up a TLS test hub: a root CA, an optional intermediate CA, and a server certificate for
 * 127.0.0.1. It then attaches the control handler and, when asked for, the relay to the server,
 * and starts the server to learn its port. The destructor stops the server before the handlers go.
 * WriteCa lets a station trust the chain, and Count tallies received packets of one type.
 */
#include "support/UiHub.h"

#include <fstream>

namespace uitest {

UiHub::UiHub(Options options) {
    if (options.intermediateCa) m_intermediate = std::make_unique<testhub::TestCa>("mirvo test intermediate CA", m_ca);
    // The hub's certificate comes from the intermediate CA when there is one, and otherwise from
    // the root.
    m_cert = (m_intermediate ? *m_intermediate : m_ca).Issue("127.0.0.1", true);
    testhub::HubOptions hubOptions;
    hubOptions.server = &m_cert;
    hubOptions.requireClientCert = options.requireClientCert;
    // A clientCa that is given wins. Otherwise the hub's own root is used, and only when client
    // certificates are required.
    hubOptions.clientCa = options.clientCa ? options.clientCa : (options.requireClientCert ? &m_ca : nullptr);
    m_server = std::make_unique<testhub::TestHub>(hubOptions);
    testhub::HubControl::Options control;
    control.stations = std::move(options.stations);
    control.password = kPassword;
    m_control = std::make_unique<testhub::HubControl>(*m_server, control);
    if (options.relay) {
        testhub::HubRelay::Options relay;
        relay.maxUpSpeed = "2147483647";
        m_relay = std::make_unique<testhub::HubRelay>(*m_server, *m_control, relay);
    }
    // Started last, so that every handler is attached before any session arrives.
    m_port = m_server->Start();
}

// The sessions' threads use the handlers: they end before the handlers go.
UiHub::~UiHub() {
    m_server->Stop();
    m_relay.reset();
    m_control.reset();
}

bool UiHub::WriteCa(const std::string& programDir, bool intermediateOnly) const {
    std::ofstream out(programDir + "/ca.cer", std::ios::binary);
    if (!intermediateOnly) out << m_ca.CertPem();
    if (m_intermediate) out << m_intermediate->CertPem();
    // False when the file could not be opened or written.
    return out.good();
}

size_t UiHub::Count(uint8_t type) {
    size_t n = 0;
    for (const auto& p : m_server->Received()) n += p.header.type == type ? 1 : 0;
    return n;
}

}  // namespace uitest
