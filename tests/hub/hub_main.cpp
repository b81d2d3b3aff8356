// The test hub as a program, for manual runs and the demo station: makes a test
// CA and a certificate for 127.0.0.1, writes the CA certificate to "ca.cer" in the
// given folder, listens on an ephemeral port, answers log-ons and user queries,
// relays files between stations, and prints every connect request (never its
// password), every packet no part of it answers, and every session it closes
// for leaving its replies unread. It keeps nothing of a closed session and no
// record of what the stations sent, and keeps delivered files on disk rather than
// in memory, within a bound, so it can run for days.
//
//   testhub_server [--dir FOLDER] [--port-file FILE] [--station ID[:NAME]]...
//                  [--max-up-speed BITS] [--keepalive MS] [--verify-client] [--plain]
//                  [--keep-dir FOLDER] [--keep-bytes BYTES]
//
// --port-file   the port is written there once the hub listens (whole, under a
//               temporary name first), so a script can wait for it
// --station     a station of the hub's list, online; NAME in UTF-8
// --max-up-speed  the hub parameter "MaxIPUpSpeed" sent at each log-on
// --keep-dir    where delivered files are kept, for a receiver that asks for one
//               again (made when missing); without it, a temporary folder of its
//               own, removed when it ends
// --keep-bytes  the bound of the kept files' bytes (1 GiB without it): the oldest
//               go first beyond it, each with a line
//
// The system password the hub accepts comes from the environment
// (TESTHUB_SYSTEM_PASSWORD), never from the command line, which other users of the
// machine can read; without it any password is accepted.
#include <iconv.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "hub/HubControl.h"
#include "hub/HubRelay.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"

namespace {

volatile std::sig_atomic_t g_quit = 0;
void OnSignal(int) { g_quit = 1; }

struct Args {
    std::string dir = ".";
    std::string portFile;
    testhub::HubOptions hub;
    testhub::HubControl::Options control;
    testhub::HubRelay::Options relay;
    bool plain = false;
};

// Station names travel in the hub's code page (GBK); the command line is UTF-8.
std::optional<std::string> ToHubCodePage(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in = utf8, out(utf8.size() * 2 + 1, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t fromLeft = in.size(), toLeft = out.size();
    const size_t rc = iconv(cd, &from, &fromLeft, &to, &toLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - toLeft);
    return out;
}

bool ParseStation(const std::string& text, testhub::HubStation& station) {
    const size_t colon = text.find(':');
    station.id = text.substr(0, colon);
    const auto name = ToHubCodePage(colon == std::string::npos ? station.id : text.substr(colon + 1));
    if (station.id.empty() || station.id.size() > 63 || !name || name->size() > 63) return false;
    station.name = *name;
    station.online = true;
    return true;
}

bool ParseArgs(int argc, char** argv, Args& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--verify-client") args.hub.requireClientCert = true;
        else if (arg == "--plain") args.plain = true;
        else if (!hasValue) return false;
        else if (arg == "--dir") args.dir = argv[++i];
        else if (arg == "--port-file") args.portFile = argv[++i];
        else if (arg == "--keepalive") args.hub.keepAliveMs = static_cast<uint32_t>(atoi(argv[++i]));
        else if (arg == "--max-up-speed") args.relay.maxUpSpeed = argv[++i];
        else if (arg == "--keep-dir") args.relay.keepFolder = argv[++i];
        else if (arg == "--keep-bytes") {
            char* end = nullptr;
            args.relay.keepBytes = strtoull(argv[++i], &end, 10);
            if (*end != '\0' || args.relay.keepBytes == 0) return false;
        }
        else if (arg == "--station") {
            testhub::HubStation station;
            if (!ParseStation(argv[++i], station)) return false;
            args.control.stations.push_back(station);
        } else return false;
    }
    return true;
}

// Written under a temporary name and renamed, so a reader never sees half a port.
bool WritePortFile(const std::string& path, uint16_t port) {
    const std::string temporary = path + ".tmp";
    FILE* f = fopen(temporary.c_str(), "w");
    if (!f) return false;
    const bool written = fprintf(f, "%u\n", port) > 0;
    if (fclose(f) != 0 || !written) return false;
    return rename(temporary.c_str(), path.c_str()) == 0;
}

void PrintLine(const std::string& line) {
    printf("%s\n", line.c_str());
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    if (!ParseArgs(argc, argv, args)) {
        fprintf(stderr,
                "usage: %s [--dir FOLDER] [--port-file FILE] [--station ID[:NAME]]... [--max-up-speed BITS]\n"
                "          [--keepalive MS] [--verify-client] [--plain] [--keep-dir FOLDER] [--keep-bytes BYTES]\n",
                argv[0]);
        return 2;
    }
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    if (const char* password = getenv("TESTHUB_SYSTEM_PASSWORD")) args.control.password = password;
    testhub::TestCa ca;
    testhub::Credential server = ca.Issue("127.0.0.1", true);
    if (!args.plain) {
        args.hub.server = &server;
        if (args.hub.requireClientCert) args.hub.clientCa = &ca;
        const std::string caPath = args.dir + "/ca.cer";
        if (!ca.WriteCert(caPath)) {
            fprintf(stderr, "cannot write %s\n", caPath.c_str());
            return 1;
        }
        printf("CA certificate: %s\n", caPath.c_str());
    }
    args.hub.recordPackets = false;
    args.hub.keepClosedSessions = false;
    args.hub.log = PrintLine;
    testhub::TestHub hub(args.hub);
    const std::string password = args.control.password;
    args.control.record = false;
    args.control.onConnect = [password](const testhub::ConnectRequest& c) {
        // As HubControl answers: the link version, a station id and the password.
        const bool passwordOk = password.empty() || c.password == password;
        const char* outcome = c.version != testhub::kLinkVersion ? "refused, unknown link version"
                              : c.userId.empty()                 ? "refused, no station id"
                              : passwordOk                        ? "logged on"
                                                                  : "refused, wrong system password";
        PrintLine("connect from " + c.userId + ": " + outcome);
    };
    testhub::HubControl control(hub, std::move(args.control));
    args.relay.record = false;
    testhub::HubRelay relay(hub, control, args.relay);
    hub.OnOtherPacket([](testhub::HubSession& s, const testhub::HubPacket& p) {
        printf("session %d: type %u flags 0x%02X sent %u plain %u\n", s.Id(), p.header.type, p.header.flags,
               p.header.sentLength, p.header.plainLength);
        fflush(stdout);
    });
    const uint16_t port = hub.Start();
    if (!port) {
        fprintf(stderr, "cannot listen\n");
        return 1;
    }
    printf("listening on 127.0.0.1:%u, system password %s\n", port, password.empty() ? "not checked" : "checked");
    if (!relay.KeptFolder().empty())
        printf("delivered files kept in %s, up to %llu bytes\n", relay.KeptFolder().c_str(),
               static_cast<unsigned long long>(args.relay.keepBytes));
    fflush(stdout);
    if (!args.portFile.empty() && !WritePortFile(args.portFile, port)) {
        fprintf(stderr, "cannot write %s\n", args.portFile.c_str());
        hub.Stop();
        return 1;
    }
    while (!g_quit) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The sessions' threads use the handlers: they end before the relay and the
    // control go.
    hub.Stop();
    return 0;
}
