// The test hub as a program, for manual runs against a station: makes a test CA
// and a certificate for 127.0.0.1, writes the CA certificate to "ca.cer" in the
// given folder, listens on an ephemeral port and prints every packet it receives.
//
//   testhub_server [--dir FOLDER] [--keepalive MS] [--verify-client] [--plain]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "hub/TestCa.h"
#include "hub/TestHub.h"

namespace {
volatile std::sig_atomic_t g_quit = 0;
void OnSignal(int) { g_quit = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::string dir = ".";
    testhub::HubOptions options;
    bool plain = false;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
        else if (!strcmp(argv[i], "--keepalive") && i + 1 < argc) options.keepAliveMs = static_cast<uint32_t>(atoi(argv[++i]));
        else if (!strcmp(argv[i], "--verify-client")) options.requireClientCert = true;
        else if (!strcmp(argv[i], "--plain")) plain = true;
        else {
            fprintf(stderr, "usage: %s [--dir FOLDER] [--keepalive MS] [--verify-client] [--plain]\n", argv[0]);
            return 2;
        }
    }
    testhub::TestCa ca;
    testhub::Credential server = ca.Issue("127.0.0.1", true);
    if (!plain) {
        options.server = &server;
        if (options.requireClientCert) options.clientCa = &ca;
        const std::string caPath = dir + "/ca.cer";
        if (!ca.WriteCert(caPath)) {
            fprintf(stderr, "cannot write %s\n", caPath.c_str());
            return 1;
        }
        printf("CA certificate: %s\n", caPath.c_str());
    }
    options.recordPackets = false;
    testhub::TestHub hub(options);
    hub.OnOtherPacket([](testhub::HubSession& s, const testhub::HubPacket& p) {
        printf("session %d: type %u flags 0x%02X sent %u plain %u\n", s.Id(), p.header.type, p.header.flags,
               p.header.sentLength, p.header.plainLength);
        fflush(stdout);
    });
    uint16_t port = hub.Start();
    if (!port) {
        fprintf(stderr, "cannot listen\n");
        return 1;
    }
    printf("listening on 127.0.0.1:%u\n", port);
    fflush(stdout);
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    while (!g_quit) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    hub.Stop();
    return 0;
}
