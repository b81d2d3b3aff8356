#pragma once
// A TLS test hub on 127.0.0.1 for the window tests: its own CA (written as the
// station's "ca.cer"), the control answers with the system password "sys-pass",
// and, when asked, the relay that passes files between stations.
#include <memory>
#include <string>
#include <vector>

#include "hub/HubControl.h"
#include "hub/HubRelay.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"

namespace uitest {

class UiHub {
public:
    struct Options {
        std::vector<testhub::HubStation> stations;   // the answer to user queries
        bool relay = false;
        bool requireClientCert = false;
        const testhub::TestCa* clientCa = nullptr;   // with requireClientCert: the hub's own CA when null
        // The hub's certificate is issued by an intermediate CA under the root,
        // and the hub sends only its own: the station must trust the intermediate.
        bool intermediateCa = false;
    };
    static constexpr const char* kPassword = "sys-pass";

    explicit UiHub(Options options);
    UiHub() : UiHub(Options{}) {}
    ~UiHub();

    uint16_t Port() const { return m_port; }
    // Writes the hub's CA certificates as <programDir>/ca.cer: the root, then the
    // intermediate CA when there is one; or the intermediate CA alone.
    bool WriteCa(const std::string& programDir, bool intermediateOnly = false) const;
    testhub::TestCa& Ca() { return m_ca; }
    testhub::TestHub& Server() { return *m_server; }
    testhub::HubControl& Control() { return *m_control; }
    testhub::HubRelay* Relay() { return m_relay.get(); }
    size_t Count(uint8_t type);

private:
    testhub::TestCa m_ca;
    std::unique_ptr<testhub::TestCa> m_intermediate;
    testhub::Credential m_cert;
    std::unique_ptr<testhub::TestHub> m_server;
    std::unique_ptr<testhub::HubControl> m_control;
    std::unique_ptr<testhub::HubRelay> m_relay;
    uint16_t m_port = 0;
};

}  // namespace uitest
