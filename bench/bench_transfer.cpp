// One large file from station A1 to station B2 through the test hub, which relays
// it (A1 uploads it whole, then the hub offers it to B2), against a plain TLS copy
// of the same bytes over loopback in the same run. Both stations run as the
// program harness_station, so each one's CPU time (its rusage) and peak memory
// (its VmHWM, read before it quits) are its own; the hub and the reference run
// in this process.
//
//   bench_transfer [--mb N] [--text] [--bz2] [--all-kinds] [--rate BITS] [--write BYTES] [--hub-zlib]
//                  [--perf DIR]
//
// --mb        file size in MiB (256); 2048 sends the largest file the system
//             takes, 2147483645 bytes
// --text      text-like content that zlib compresses (default: random bytes)
// --bz2       A1 sends with Compress on: the file goes as a ".bz2" (compressed
//             before the upload starts); B2 decompresses and checks it before it
//             answers, which is timed on its own line after the download's
// --all-kinds the run three times over, for random, text-like and ".bz2" data,
//             then the wire figures of the three together
// --rate      the hub sets MaxIPUpSpeed to BITS per second (default: the highest
//             it can give); the upload's rate on the wire is printed against it
// --write     bytes per SSL_write of the reference copy (4096, a station's packet)
// --hub-zlib  the hub deflates the blocks it sends (as a hub may); by default it
//             sends them plain, so the hub's own deflate does not limit B2
// --perf DIR  run each station under "perf record -g" into DIR (slower; for the
//             profile, not for the figures)
//
// Every run also prints "wire/file <kind> <ours> rule <rule's>": the wire bytes
// (header and sent payload) of the upload's data packets per byte of the file
// uploaded, against what a sender that compresses every payload whole and sends
// it compressed when smaller would have put on the wire for the same packets (the
// hub counts ours as they arrive; the other is worked out after the run, from the
// file's task and bytes).
//
// And "hub during the upload": the processor time of the hub's busy threads (by
// name) as a share of the upload's time. A thread near 100 % sets the upload's
// pace, and the upload figure then measures the hub, not A1.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/wire/FileTaskPackets.h"
#include "hub/HubControl.h"
#include "hub/HubRelay.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"
#include "harness/StationProgram.h"

using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double CpuSeconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}
double ThreadCpu() {
    rusage r {};
    getrusage(RUSAGE_THREAD, &r);
    return CpuSeconds(r);
}

// The processor time of each thread of this process (the hub's) by thread id, in
// seconds as the kernel counts them (clock ticks), with the thread's name.
struct ThreadTime {
    std::string name;
    double seconds = 0;
};
std::map<int, ThreadTime> ThreadTimes() {
    std::map<int, ThreadTime> times;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return times;
    static const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (dirent* e = readdir(dir)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0) continue;
        std::ifstream in("/proc/self/task/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(in, line);
        // The name in parentheses may hold blanks: the fields count from its end.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::strtod(field.c_str(), nullptr);
            if (i == 15) stime = std::strtod(field.c_str(), nullptr);
        }
        times[tid] = {line.substr(open + 1, close - open - 1), (utime + stime) / tick};
    }
    closedir(dir);
    return times;
}

// The processor time each of the hub's threads took between two readings, with
// its name, the busiest first.
std::vector<std::pair<double, std::string>> HubCpuBetween(const std::map<int, ThreadTime>& before,
                                                          const std::map<int, ThreadTime>& after) {
    std::vector<std::pair<double, std::string>> used;
    for (const auto& [tid, now] : after) {
        auto it = before.find(tid);
        used.emplace_back(now.seconds - (it == before.end() ? 0 : it->second.seconds), now.name);
    }
    std::sort(used.rbegin(), used.rend());
    return used;
}

std::string Content(size_t n, bool text) {
    std::string s(n, '\0');
    if (!text) {
        std::mt19937_64 rng(42);
        for (size_t i = 0; i + 8 <= n; i += 8) {
            const uint64_t v = rng();
            std::memcpy(&s[i], &v, 8);
        }
        return s;
    }
    s.clear();
    std::mt19937 rng(7);
    static const char* const words[] = {"交易", "settle ", "2024-01-31 ", "0123.45 ", "CNY ", "hub\n", "账户 ", "k0001 "};
    while (s.size() < n) s += words[rng() % 8];
    s.resize(n);
    return s;
}

// --- the reference: the same bytes over TLS on loopback ------------------------------

struct CopyResult {
    double seconds = 0;
    double clientCpu = 0;
    double serverCpu = 0;
};

CopyResult TlsCopy(const std::string& data, size_t writeSize, const testhub::Credential& cert, testhub::TestCa& ca) {
    CopyResult result;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(listener, 1);

    SSL_CTX* serverCtx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(serverCtx, cert.cert.get());
    SSL_CTX_use_PrivateKey(serverCtx, cert.key.get());
    auto clientCtx = ca.NewClientContext();

    std::atomic<bool> ready{false};
    std::thread server([&] {
        int fd = accept(listener, nullptr, nullptr);
        SSL* ssl = SSL_new(serverCtx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            ready = true;
            const double cpu0 = ThreadCpu();
            std::vector<char> buffer(1 << 16);
            size_t got = 0;
            while (got < data.size()) {
                int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            result.serverCpu = ThreadCpu() - cpu0;
        }
        SSL_free(ssl);
        close(fd);
    });
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL* ssl = SSL_new(clientCtx.get());
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) {
        while (!ready) std::this_thread::yield();
        const double cpu0 = ThreadCpu();
        const auto start = Clock::now();
        for (size_t off = 0; off < data.size(); off += writeSize) {
            const int n = static_cast<int>(std::min(writeSize, data.size() - off));
            if (SSL_write(ssl, data.data() + off, n) != n) break;
        }
        result.clientCpu = ThreadCpu() - cpu0;
        server.join();
        result.seconds = Seconds(Clock::now() - start);
    } else {
        std::fprintf(stderr, "reference TLS handshake failed\n");
        server.join();
    }
    SSL_free(ssl);
    close(fd);
    close(listener);
    SSL_CTX_free(serverCtx);
    return result;
}

// The reference copy, three times: the machine's speed changes from one moment to
// the next (other guests), so the middle one is taken.
CopyResult MedianTlsCopy(const std::string& data, size_t writeSize, const testhub::Credential& cert,
                         testhub::TestCa& ca) {
    std::vector<CopyResult> runs;
    for (int i = 0; i < 3; ++i) runs.push_back(TlsCopy(data, writeSize, cert, ca));
    std::sort(runs.begin(), runs.end(), [](const CopyResult& x, const CopyResult& y) { return x.seconds < y.seconds; });
    return runs[1];
}

// The second reference: the same bytes written as a new file in the folder B2
// receives into, written as B2's writer writes (platform::WriteInParts), without
// waiting for the disk.
// A download cannot be faster than its file can be written; on some machines that
// is slower than TLS. Three files, kept until all are written so that none reuses
// the pages of the one before; the middle time is taken.
double MedianFileWrite(const std::string& data, const std::string& folder) {
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        const std::string path = folder + "/reference" + std::to_string(i) + ".bin";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        const auto start = Clock::now();
        platform::WriteInParts(f, data.data(), data.size());
        std::fclose(f);
        runs.push_back(Seconds(Clock::now() - start));
    }
    for (int i = 0; i < 3; ++i) std::remove((folder + "/reference" + std::to_string(i) + ".bin").c_str());
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

const std::string kHighestRate = "2147483647";   // the highest the hub parameter can give

struct Settings {
    size_t mib = 256;
    bool text = false;
    size_t writeSize = 4096;
    std::string perfDir;
    bool hubZlib = false;
    bool bz2 = false;
    std::string rate = kHighestRate;
};

// What one run puts against the other sender: its kind, wire bytes per file byte
// for both, and its upload time.
struct WireFigures {
    std::string kind;
    double ours = 0;
    double rule = 0;
    double upload = 0;
};

int RunTransfer(const Settings& settings, WireFigures& figures) {
    const size_t mib = settings.mib;
    const bool text = settings.text, bz2 = settings.bz2, hubZlib = settings.hubZlib;
    const size_t writeSize = settings.writeSize;
    const std::string& perfDir = settings.perfDir;
    const std::string& rate = settings.rate;
    // The largest file the system sends is 2147483645 bytes: "--mb 2048" sends that.
    const size_t size = std::min<size_t>(mib << 20, 2147483645);
    const std::string data = Content(size, text);
    const uint32_t crc = static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));

    testing_support::TempDir root;
    testhub::TestCa ca;
    const testhub::Credential cert = ca.Issue("127.0.0.1", true);
    testhub::HubOptions hubOptions;
    hubOptions.server = &cert;
    hubOptions.recordPackets = false;
    // A station the hub leaves silent for 60 s drops its link: B2 waits through the
    // whole upload, which takes longer than that for a large file at a slow rate.
    hubOptions.keepAliveMs = 15000;
    testhub::TestHub hub(hubOptions);
    testhub::HubControl::Options controlOptions;
    controlOptions.password = "sys-pass";
    testhub::HubControl control(hub, controlOptions);
    testhub::HubRelay::Options relayOptions;
    relayOptions.maxUpSpeed = rate;
    relayOptions.compressBlocks = hubZlib;
    testhub::HubRelay relay(hub, control, relayOptions);
    const uint16_t port = hub.Start();
    if (!port) return 1;

    const std::string aProg = root / "a/prog", bProg = root / "b/prog";
    for (const auto& dir : {aProg, bProg}) {
        platform::CreateDirectories(dir);
        ca.WriteCert(dir + "/ca.cer");
    }
    platform::CreateDirectories(root / "a/out");
    harness_test::WriteStationConfig(aProg, "A1", {{"B2", root / "a/out", root / "a/in", bz2 ? 1 : 0}});
    harness_test::WriteStationConfig(bProg, "B2", {{"A1", "", root / "b/in", 0}});
    const std::string source = root / "a/out/big.bin";
    testing_support::WriteFile(source, data);
    testing_support::WriteFile(source + ".ok", "");
    std::string wire;
    platform::Utf8ToHub(platform::WirePathFromLocal(bz2 ? source + ".bz2" : source), wire);

    auto spawn = [&](const std::string& prog, const std::string& name) {
        std::vector<std::string> args;
        if (!perfDir.empty()) args = {"/usr/bin/perf", "record", "-F", "1999", "-g", "-o", perfDir + "/" + name + ".perf.data", "--"};
        for (const std::string& a : {std::string(HARNESS_STATION_PATH), std::string("--program-dir"), prog,
                                     std::string("--hub"), "127.0.0.1:" + std::to_string(port)})
            args.push_back(a);
        auto p = std::make_unique<harness_test::StationProgram>(args, std::vector<std::string>{"MIRVO_SYSTEM_PASSWORD=sys-pass"});
        if (!p->WaitForLine("started", 30000)) return std::unique_ptr<harness_test::StationProgram>();
        p->Send("connect");
        if (!p->WaitForLine("logged-on", 30000)) return std::unique_ptr<harness_test::StationProgram>();
        return p;
    };
    auto b = spawn(bProg, "b");
    auto a = b ? spawn(aProg, "a") : nullptr;
    if (!a || !b) {
        std::fprintf(stderr, "the stations did not log on\n");
        return 1;
    }
    const auto aOnline = Clock::now();

    // The timeline as the hub sees it, sampled every millisecond.
    const auto deadline = Clock::now() + std::chrono::minutes(30);
    Clock::time_point firstIn {}, atHub {}, delivered {};
    // With --bz2, B2 decompresses the ".bz2" from its temporary file before it
    // answers: the download proper ends when that file holds every byte.
    Clock::time_point bz2InB2 {};
    int64_t bz2Size = -1;
    testhub::Bytes held;   // the .bz2 as the hub holds it
    testhub::Bytes key;    // the file's task: the hub forgets the file once A1 has heard of its delivery
    const std::string bz2Temp = root / "b/in/big.bin.bz2.kve!";
    // A1 logged on last: its session's bytes are the upload's packets on the wire.
    const std::shared_ptr<testhub::HubSession> aSession = hub.Sessions().back();
    uint64_t wireAtFirst = 0, wireAtHub = 0;
    std::map<int, ThreadTime> hubAtFirst, hubAtHub;
    bool done = false;
    while (!done && Clock::now() < deadline) {
        const auto now = Clock::now();
        if (firstIn == Clock::time_point{} && relay.BytesIn() > 0) {
            firstIn = now;
            wireAtFirst = aSession->BytesReceived();
            hubAtFirst = ThreadTimes();
        }
        if (atHub == Clock::time_point{} && relay.Holds(wire, bz2 ? &held : nullptr)) {
            atHub = now;
            wireAtHub = aSession->BytesReceived();
            hubAtHub = ThreadTimes();
            key = relay.TaskKey(wire);
            if (bz2) bz2Size = static_cast<int64_t>(held.size());
        }
        if (bz2Size >= 0 && bz2InB2 == Clock::time_point{} && platform::GetFileInfo(bz2Temp).size == bz2Size)
            bz2InB2 = now;
        for (const auto& s : relay.Statuses())
            if (s.from == "B2" && s.srcFilePath == wire) {
                delivered = now;
                done = true;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!done) {
        std::fprintf(stderr, "the file did not arrive\n");
        return 1;
    }
    int lastStatus = 0;
    for (const auto& s : relay.Statuses())
        if (s.from == "B2") lastStatus = s.status;
    // The bytes the upload carried: the .bz2's, or the file's own.
    const size_t upBytes = bz2 ? held.size() : size;
    const std::string received = testing_support::ReadFile(root / "b/in/big.bin");
    const bool identical = received.size() == data.size() && received == data;

    rusage aUse {}, bUse {};
    const long aPeak = a->PeakResidentKb(), bPeak = b->PeakResidentKb();
    a->Quit(&aUse);
    b->Quit(&bUse);
    const CopyResult ref = MedianTlsCopy(data, writeSize, cert, ca);
    const double fileWrite = MedianFileWrite(data, root / "b/in");
    hub.Stop();

    const double mb = static_cast<double>(size) / 1e6;
    const double up = Seconds(atHub - firstIn), down = Seconds(delivered - atHub), whole = Seconds(delivered - firstIn);
    std::printf("file: %zu bytes %s, CRC32 0x%08x; B2 said %d; received %s\n", size, text ? "text-like" : "random", crc,
                lastStatus, identical ? "byte-identical" : "DIFFERENT");
    if (bz2) std::printf("sent as .bz2 of %.1f MB; the upload figures count its bytes\n", upBytes / 1e6);
    const double upMb = static_cast<double>(upBytes) / 1e6;
    std::printf("upload A1 -> hub      %8.1f MB/s  (%.2f s)\n", upMb / up, up);
    double downRatio = ref.seconds / down;
    if (bz2) {
        // The download proper carries the ".bz2"; the decompression follows it.
        const double carried = Seconds(bz2InB2 - atHub);
        std::printf("download hub -> B2    %8.1f MB/s  (%.2f s, from the file at the hub to the whole .bz2 in B2's folder)\n",
                    upMb / carried, carried);
        std::printf("decompressed at B2    %8.1f MB/s  (%.2f s, from the whole .bz2 to B2's status)\n", mb / (down - carried),
                    down - carried);
        downRatio = ref.seconds * static_cast<double>(upBytes) / static_cast<double>(size) / carried;
    } else {
        std::printf("download hub -> B2    %8.1f MB/s  (%.2f s, from the file at the hub to B2's status)\n", mb / down, down);
    }
    std::printf("end to end            %8.1f MB/s  (%.2f s, store and forward)\n", mb / whole, whole);
    // The upload's figure starts at its first block: what comes before it (A1's
    // checks, the hub's answer to the announcement) counts here.
    std::printf("A1's logon to the hub %8.2f s  (A1's scan and CRC32, the announcement, the upload)\n",
                Seconds(atHub - aOnline));
    std::printf("TLS copy, %zu-byte writes %6.1f MB/s  (%.2f s, middle of 3; client CPU %.2f s, server CPU %.2f s)\n",
                writeSize, mb / ref.seconds, ref.seconds, ref.clientCpu, ref.serverCpu);
    std::printf("file write               %6.1f MB/s  (%.2f s, middle of 3, a new file in B2's folder)\n", mb / fileWrite,
                fileWrite);
    // The reference copies the plain file: scaled to the bytes the upload carried.
    const double refUp = ref.seconds * static_cast<double>(upBytes) / static_cast<double>(size);
    std::printf("ratio upload / TLS    %8.2f\nratio download / TLS  %8.2f\n", refUp / up, downRatio);
    // What the hub's rate parameter lets through: its bits per second on the wire, of
    // which a full data packet's file bytes are a share.
    const double ceiling = std::stod(rate) / 8 * kMaxBlockPayload / kMaxDataPacketSize / 1e6;
    std::printf("upload ceiling        %8.1f MB/s of file bytes at MaxIPUpSpeed %s (upload / ceiling %.2f)\n", ceiling,
                rate.c_str(), upMb / up / ceiling);
    if (rate != kHighestRate) {
        const double bits = static_cast<double>(wireAtHub - wireAtFirst) * 8;
        std::printf("paced upload          %8.0f bit/s on the wire = %.3f of MaxIPUpSpeed %s\n", bits / up,
                    bits / up / std::stod(rate), rate.c_str());
    }
    // A hub thread busy all through the upload would set its pace, not A1.
    std::printf("hub during the upload:");
    double hubAll = 0;
    for (const auto& [seconds, name] : HubCpuBetween(hubAtFirst, hubAtHub)) {
        if (seconds >= 0.05 * up) std::printf(" %s %.0f %%,", name.c_str(), 100 * seconds / up);
        hubAll += seconds;
    }
    std::printf(" all threads CPU %.2f s\n", hubAll);
    std::printf("station A1: CPU %.2f s (user %.2f, sys %.2f), peak memory %.1f MB\n", CpuSeconds(aUse),
                aUse.ru_utime.tv_sec + aUse.ru_utime.tv_usec / 1e6, aUse.ru_stime.tv_sec + aUse.ru_stime.tv_usec / 1e6,
                aPeak / 1024.0);
    std::printf("station B2: CPU %.2f s (user %.2f, sys %.2f), peak memory %.1f MB\n", CpuSeconds(bUse),
                bUse.ru_utime.tv_sec + bUse.ru_utime.tv_usec / 1e6, bUse.ru_stime.tv_sec + bUse.ru_stime.tv_usec / 1e6,
                bPeak / 1024.0);
    figures.kind = bz2 ? "bz2" : text ? "text" : "random";
    figures.ours = static_cast<double>(relay.WireIn()) / static_cast<double>(upBytes);
    const auto* upData = bz2 ? held.data() : reinterpret_cast<const uint8_t*>(data.data());
    figures.rule = static_cast<double>(testhub::HubRelay::RuleWire(key, upData, upBytes)) / static_cast<double>(upBytes);
    figures.upload = up;
    std::printf("wire/file %s %.4f rule %.4f\n", figures.kind.c_str(), figures.ours, figures.rule);
    return identical && lastStatus == 2 ? 0 : 1;
}

// With the upload paced, the time the other sender would take: the pace is set by
// wire bits, so its time is ours scaled by its wire bytes.
void PrintWireFigures(const WireFigures& f, const std::string& rate) {
    std::printf("wire/file %s %.4f rule %.4f; upload %.2f s", f.kind.c_str(), f.ours, f.rule, f.upload);
    if (rate != kHighestRate) std::printf(", rule %.2f s at MaxIPUpSpeed %s", f.upload * f.rule / f.ours, rate.c_str());
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    bool allKinds = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--mb" && i + 1 < argc) settings.mib = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--text") settings.text = true;
        else if (a == "--write" && i + 1 < argc) settings.writeSize = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--perf" && i + 1 < argc) settings.perfDir = argv[++i];
        else if (a == "--hub-zlib") settings.hubZlib = true;
        else if (a == "--bz2") settings.bz2 = true;
        else if (a == "--all-kinds") allKinds = true;
        else if (a == "--rate" && i + 1 < argc) settings.rate = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--mb N] [--text] [--bz2] [--all-kinds] [--rate BITS] [--write BYTES] [--hub-zlib] "
                         "[--perf DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!allKinds) {
        WireFigures figures;
        return RunTransfer(settings, figures);
    }
    std::vector<WireFigures> all;
    int result = 0;
    for (const auto& [text, bz2] : {std::pair {false, false}, std::pair {true, false}, std::pair {false, true}}) {
        settings.text = text;
        settings.bz2 = bz2;
        WireFigures figures;
        result |= RunTransfer(settings, figures);
        all.push_back(figures);
        std::printf("\n");
    }
    for (const WireFigures& f : all) PrintWireFigures(f, settings.rate);
    return result;
}
