// The test hub over days, against bare clients on real TLS sockets: closed
// sessions give back what they held, a client that asks and never reads is closed
// while others go on, a file takes the memory of what arrived and leaves it for
// disk once delivered, whence a receiver's restart has it offered again, a
// receiver's stop or restart ends a stream in flight, and a sender's stop before
// the delivery ends the delivery, for a receiver not logged on too.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hub/HubControl.h"
#include "hub/HubRelay.h"
#include "hub/TestCa.h"
#include "hub/TestHub.h"
#include "support/TestSupport.h"

using testhub::Bytes;
using testhub::HubPacket;
using testing_support::WaitUntil;

namespace {

constexpr int kWait = 60000;   // ms: generous for the sanitizer builds on a loaded machine
constexpr uint8_t kControlFlags = testhub::kFlagAdler | testhub::kFlagLast;

// Memory figures of a sanitized build count its own bookkeeping (shadow memory,
// freed blocks held back): only the plain build measures the hub's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

size_t OpenDescriptors() {
    size_t n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
    return n - 1;   // the one reading the folder
}

// A figure of /proc/self/status, in kB ("VmRSS", "VmHWM").
long StatusKb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The hub's list: these stations, online.
testhub::HubControl::Options Listing(const std::vector<std::string>& ids) {
    testhub::HubControl::Options options;
    for (const std::string& id : ids) options.stations.push_back({id, id, true});
    return options;
}

Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// A station's side of the wire, bare, for what no station does: asking without
// reading, stopping a stream at a chosen byte. TLS to the hub, packets built and
// opened with the hub's own code; it reads only when told to.
class RawStation {
public:
    RawStation(const testhub::TestCa& ca, uint16_t port, int receiveBuffer = 0) : m_ctx(ca.NewClientContext()) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer) setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        // A hub that reads nothing more must not hold a write forever.
        timeval limit {kWait / 1000, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        m_ssl = SSL_new(m_ctx.get());
        SSL_set_fd(m_ssl, m_fd);
        m_ok = SSL_connect(m_ssl) == 1;
    }
    ~RawStation() { Close(false); }
    RawStation(const RawStation&) = delete;
    RawStation& operator=(const RawStation&) = delete;

    bool Ok() const { return m_ok; }

    bool Send(uint8_t type, const Bytes& payload, uint8_t flags = kControlFlags) {
        const Bytes packet = testhub::BuildPacket(type, flags, payload);
        return m_ok && SSL_write(m_ssl, packet.data(), static_cast<int>(packet.size())) == static_cast<int>(packet.size());
    }

    bool LogOn(const std::string& id) {
        Bytes payload(87, 0);
        Put32(payload.data(), testhub::kLinkVersion);
        std::memcpy(&payload[4], id.data(), id.size());
        return Send(testhub::kTypeLink, payload);
    }

    bool AskForStations() { return Send(testhub::kTypeUserQuery, Bytes {1}); }

    // The next packet, or none once the link ends or time runs out.
    std::optional<HubPacket> Next(int timeoutMs = kWait) {
        timeval limit {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        uint8_t buffer[65536];
        while (m_ready.empty()) {
            const int n = m_ok ? SSL_read(m_ssl, buffer, sizeof buffer) : 0;
            if (n <= 0) return std::nullopt;
            for (Bytes& raw : m_cutter.Feed(buffer, static_cast<size_t>(n))) m_ready.push_back(std::move(raw));
        }
        Bytes raw = std::move(m_ready.front());
        m_ready.erase(m_ready.begin());
        return testhub::OpenPacket(std::move(raw));
    }

    // The rest of a station list, up to its last part: the entries it carried.
    std::optional<size_t> ReadStationList() {
        size_t entries = 0;
        while (auto p = Next()) {
            if (p->header.type != testhub::kTypeStationList) continue;
            entries += (p->payload.size() - 1) / testhub::kStationEntryBytes;
            if (p->header.flags & testhub::kFlagLast) return entries;
        }
        return std::nullopt;
    }

    // In order, or with a reset (a client killed with the hub's replies unread).
    void Close(bool reset) {
        if (m_fd < 0) return;
        if (reset) {
            linger hard {1, 0};
            setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        } else if (m_ok) {
            SSL_shutdown(m_ssl);
        }
        SSL_free(m_ssl);
        m_ssl = nullptr;
        close(m_fd);
        m_fd = -1;
        m_ok = false;
    }

private:
    testhub::SslCtxPtr m_ctx;
    int m_fd = -1;
    SSL* m_ssl = nullptr;
    bool m_ok = false;
    testhub::StreamCutter m_cutter;
    std::vector<Bytes> m_ready;
};

// A hub as the demo runs it (nothing kept of closed sessions), its lines kept.
class HubBoundsTest : public ::testing::Test {
protected:
    testhub::HubOptions Options() {
        testhub::HubOptions options;
        options.server = &m_cert;
        options.recordPackets = false;
        options.keepClosedSessions = false;
        options.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> guard(m_logLock);
            m_log.push_back(line);
        };
        return options;
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> guard(m_logLock);
        return m_log;
    }

    testhub::TestCa m_ca;
    testhub::Credential m_cert = m_ca.Issue("127.0.0.1", true);
    std::mutex m_logLock;
    std::vector<std::string> m_log;
};

// Each session answered once, half of them closed in order and half with a reset:
// the hub is back at the descriptors it had, and holds no session nor thread.
TEST_F(HubBoundsTest, ClosedSessionsGiveBackTheirDescriptorsAndThreads) {
    testhub::TestHub hub(Options());
    testhub::HubControl control(hub, Listing({"B2"}));
    const uint16_t port = hub.Start();
    ASSERT_NE(port, 0);
    const size_t before = OpenDescriptors();

    for (int i = 0; i < 200; ++i) {
        RawStation station(m_ca, port);
        ASSERT_TRUE(station.Ok()) << "session " << i;
        ASSERT_TRUE(station.AskForStations());
        ASSERT_EQ(station.ReadStationList(), 1u) << "session " << i;
        station.Close(i % 2 == 1);
    }

    EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() <= before + 2; }, kWait))
        << OpenDescriptors() - before << " descriptors more than before the 200 sessions";
    EXPECT_TRUE(WaitUntil([&] { return hub.LiveSessions() == 0; }, kWait)) << hub.LiveSessions() << " threads unjoined";
    EXPECT_TRUE(hub.Sessions().empty());
}

// Three clients ask for the station list again and again and read nothing: each
// session is closed with a line once its unsent replies pass the bound, while a
// client that reads is answered all through, and the hub's memory stays bounded.
TEST_F(HubBoundsTest, SessionsThatLeaveTheirRepliesUnreadAreClosedWhileOthersGoOn) {
    // One list of 500 stations whose names deflate to about three quarters:
    // nearly 50 kB of replies for each 13-byte question.
    testhub::HubControl::Options controlOptions;
    std::mt19937 rng(5);
    for (int i = 0; i < 500; ++i) {
        std::string id(63, ' '), name(63, ' ');
        for (char& c : id) c = static_cast<char>('0' + rng() % 64);
        for (char& c : name) c = static_cast<char>('0' + rng() % 64);
        controlOptions.stations.push_back({id, name, true});
    }
    controlOptions.entriesPerPacket = 500;
    testhub::TestHub hub(Options());
    testhub::HubControl control(hub, controlOptions);
    const uint16_t port = hub.Start();
    ASSERT_NE(port, 0);
    RawStation reader(m_ca, port);
    ASSERT_TRUE(reader.Ok());
    const auto readerSession = hub.WaitForSession(kWait);
    ASSERT_TRUE(readerSession);
    const long residentBefore = StatusKb("VmRSS");

    // Without a bound, 4000 questions each would hold about 200 MB of replies.
    constexpr int kQuestions = 4000;
    std::vector<std::unique_ptr<RawStation>> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<RawStation>(m_ca, port));
        ASSERT_TRUE(silent.back()->Ok());
        // Its writes fail once the hub has closed the session.
        int asked = 0;
        while (asked < kQuestions && silent.back()->AskForStations()) ++asked;
    }
    ASSERT_TRUE(reader.AskForStations());
    EXPECT_EQ(reader.ReadStationList(), 500u);

    ASSERT_TRUE(WaitUntil([&] { return Log().size() >= 3; }, kWait)) << Log().size() << " sessions closed";
    for (const std::string& line : Log())
        EXPECT_NE(line.find(" bytes of replies unsent, more than 8388608 (its peer does not read)"), std::string::npos)
            << line;
    ASSERT_TRUE(WaitUntil([&] { return hub.LiveSessions() == 1; }, kWait));
    EXPECT_EQ(hub.Sessions(), std::vector<std::shared_ptr<testhub::HubSession>> {readerSession});
    for (const std::string& line : Log())
        EXPECT_EQ(line.find("session " + std::to_string(readerSession->Id()) + " "), std::string::npos) << line;

    ASSERT_TRUE(reader.AskForStations());
    EXPECT_EQ(reader.ReadStationList(), 500u);
    EXPECT_FALSE(readerSession->Closed());
    EXPECT_EQ(Log().size(), 3u);
    if (!kSanitized) {
        EXPECT_LT(StatusKb("VmHWM") - residentBefore, 192 * 1024) << "kB more at the peak than before the three";
    }
}

// A client that resets its link while the handler holds its first packet: what
// it sent after is dropped, not worked through for a peer that is gone.
// A handler that holds each packet until the test opens it, and counts them.
class HeldHandler {
public:
    void Handle() {
        std::unique_lock<std::mutex> guard(m_lock);
        ++m_handled;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return m_open; });
    }
    bool WaitHandled(int count) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kWait), [&] { return m_handled >= count; });
    }
    void Open() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    int Handled() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_handled;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_handled = 0;
    bool m_open = false;
};

// A client that resets its link while the handler holds its first packet: what
// it sent after is dropped, not worked through for a peer that is gone.
TEST_F(HubBoundsTest, PacketsOfAPeerThatIsGoneAreNotHandled) {
    HeldHandler handler;
    testhub::TestHub hub(Options());
    // However the test ends, the handler lets go before the hub joins its thread.
    const std::unique_ptr<HeldHandler, void (*)(HeldHandler*)> opener(&handler, [](HeldHandler* h) { h->Open(); });
    hub.OnPacket(testhub::kTypeUserQuery, [&](testhub::HubSession&, const HubPacket&) { handler.Handle(); });
    const uint16_t port = hub.Start();
    ASSERT_NE(port, 0);
    RawStation station(m_ca, port);
    ASSERT_TRUE(station.Ok());
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(station.AskForStations());
    const auto session = hub.WaitForSession(kWait);
    ASSERT_TRUE(session);
    ASSERT_TRUE(handler.WaitHandled(1));

    station.Close(true);
    ASSERT_TRUE(WaitUntil([&] { return session->Ending(); }, kWait));
    handler.Open();
    ASSERT_TRUE(session->WaitClosed(kWait));
    EXPECT_EQ(handler.Handled(), 1);
}

// A relaying hub with the file tasks' handlers and a raw station's side of them.
class RelayBoundsTest : public HubBoundsTest {
protected:
    void SetUp() override {
        m_port = m_hub.Start();
        ASSERT_NE(m_port, 0);
    }
    void TearDown() override { m_hub.Stop(); }   // the sessions end before the handlers go

    static Bytes Request(const Bytes& key, uint32_t offset) {
        Bytes payload = key;
        payload.resize(testhub::kTaskBytes + 4);
        Put32(&payload[testhub::kTaskBytes], offset);
        return payload;
    }
    static Bytes Status(const Bytes& key, uint8_t status) {
        Bytes payload = key;
        payload.push_back(status);
        return payload;
    }
    // A1 uploads the file of task from its start, in full blocks.
    static bool Upload(RawStation& a1, const testhub::HubTask& task, const Bytes& data) {
        for (size_t at = 0; at < data.size(); at += testhub::kBlockBytes) {
            const size_t n = std::min(testhub::kBlockBytes, data.size() - at);
            Bytes payload = Request(task.key, static_cast<uint32_t>(at));
            payload.insert(payload.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
            const bool last = at + n == task.length;
            if (!a1.Send(testhub::kTypeFileData, payload,
                         static_cast<uint8_t>(testhub::kFlagAdler | (last ? testhub::kFlagLast : 0))))
                return false;
        }
        return true;
    }
    // The next packet of this type, whatever came before it.
    static std::optional<HubPacket> NextOfType(RawStation& station, uint8_t type) {
        while (auto p = station.Next())
            if (p->header.type == type) return p;
        return std::nullopt;
    }
    // B2 asks for a file offered to it from its start: the bytes that come, up to
    // its size.
    static Bytes Fetch(RawStation& b2, const Bytes& key, size_t size) {
        Bytes got;
        if (!b2.Send(testhub::kTypeFileRequest, Request(key, 0))) return got;
        while (got.size() < size) {
            const auto block = NextOfType(b2, testhub::kTypeFileData);
            if (!block) break;
            got.insert(got.end(), block->payload.begin() + testhub::kTaskBytes + 4, block->payload.end());
        }
        return got;
    }
    // A1's file through the hub to B2, which reports it delivered, and A1's answer,
    // as stations do.
    void Deliver(RawStation& a1, RawStation& b2, const testhub::HubTask& task, const Bytes& data) {
        ASSERT_TRUE(a1.Send(testhub::kTypeFileTask, task.key));
        ASSERT_TRUE(NextOfType(a1, testhub::kTypeFileRequest));
        ASSERT_TRUE(Upload(a1, task, data));
        ASSERT_TRUE(NextOfType(b2, testhub::kTypeFileTask));
        ASSERT_TRUE(Fetch(b2, task.key, data.size()) == data);
        ASSERT_TRUE(b2.Send(testhub::kTypeTaskStatus, Status(task.key, 2)));
        std::optional<HubPacket> told;   // after the hub's 1 (at the hub), B2's word
        do {
            told = NextOfType(a1, testhub::kTypeTaskStatus);
            ASSERT_TRUE(told);
        } while (told->payload.back() != 2);
        ASSERT_TRUE(a1.Send(testhub::kTypeTaskStatus, Status(task.key, 3)));
        ASSERT_TRUE(m_relay.WaitForStatus("A1", task.srcFilePath, 3, kWait));
    }

    testhub::TestHub m_hub {Options()};
    testhub::HubControl m_control {m_hub, Listing({"A1", "B2"})};
    testhub::HubRelay m_relay {m_hub, m_control, {}};
    uint16_t m_port = 0;
};

// An announced file takes the memory of the bytes that came, not of its length;
// once the hub has told the sender of its delivery and heard its answer, the file
// leaves memory for the kept files on disk. After a failure it stays in memory,
// for the receiver may restart its task.
TEST_F(RelayBoundsTest, AFileTakesTheMemoryOfWhatArrivedAndGoesOnceItsDeliveryIsAnswered) {
    RawStation a1(m_ca, m_port), b2(m_ca, m_port);
    ASSERT_TRUE(a1.LogOn("A1") && b2.LogOn("B2"));
    ASSERT_TRUE(NextOfType(a1, testhub::kTypeLink) && NextOfType(b2, testhub::kTypeLink));

    const long residentBefore = StatusKb("VmRSS");
    const auto huge = testhub::HubTask::Make("A1", "B2", "\\out\\huge.bin", "", 2147483645u, 1, 2, 20240131);
    ASSERT_TRUE(a1.Send(testhub::kTypeFileTask, huge.key));
    ASSERT_TRUE(NextOfType(a1, testhub::kTypeFileRequest));
    ASSERT_TRUE(Upload(a1, huge, RandomBytes(testhub::kBlockBytes, 1)));
    ASSERT_TRUE(WaitUntil([&] { return m_relay.BytesIn() == testhub::kBlockBytes; }, kWait));
    EXPECT_LE(m_relay.FileFootprint(), 64u << 20) << "of a 2 GB file of which one block came";
    if (!kSanitized) {
        EXPECT_LT(StatusKb("VmRSS") - residentBefore, 128 * 1024) << "kB more";
    }

    struct Case {
        std::string path;
        uint8_t receiverSays;
        uint8_t senderAnswers;
        bool kept;
    };
    const std::vector<Case> cases = {{"\\out\\delivered.bin", 2, 3, false}, {"\\out\\failed.bin", 5, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Bytes data = RandomBytes(10000, 2);
        const auto task = testhub::HubTask::Make("A1", "B2", c.path, "", static_cast<uint32_t>(data.size()), 1, 2, 20240131);
        ASSERT_TRUE(a1.Send(testhub::kTypeFileTask, task.key));
        ASSERT_TRUE(NextOfType(a1, testhub::kTypeFileRequest));
        ASSERT_TRUE(Upload(a1, task, data));
        const auto atHub = NextOfType(a1, testhub::kTypeTaskStatus);
        ASSERT_TRUE(atHub);
        EXPECT_EQ(atHub->payload.back(), 1);
        ASSERT_TRUE(NextOfType(b2, testhub::kTypeFileTask));
        ASSERT_TRUE(b2.Send(testhub::kTypeFileRequest, Request(task.key, 0)));
        size_t got = 0;
        while (got < data.size()) {
            const auto block = NextOfType(b2, testhub::kTypeFileData);
            ASSERT_TRUE(block);
            got += block->payload.size() - testhub::kTaskBytes - 4;
        }
        ASSERT_TRUE(b2.Send(testhub::kTypeTaskStatus, Status(task.key, c.receiverSays)));
        const auto told = NextOfType(a1, testhub::kTypeTaskStatus);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->payload.back(), c.receiverSays);
        ASSERT_TRUE(a1.Send(testhub::kTypeTaskStatus, Status(task.key, c.senderAnswers)));
        ASSERT_TRUE(m_relay.WaitForStatus("A1", c.path, c.senderAnswers, kWait));
        EXPECT_TRUE(m_relay.WaitFor([&] { return m_relay.Holds(c.path) == c.kept; }, kWait)) << "in memory";
        EXPECT_EQ(m_relay.Kept(task.key), !c.kept) << "on disk";
    }
    EXPECT_EQ(m_relay.FilesHeld(), 2u) << "the huge one, in part, and the failed one";
}

// Delivered files leave the hub's memory for disk: its memory stays where it was
// however many it keeps, and B2's 1 for one of them (its restart of a file it
// received) has that file offered again and sent as it was.
TEST_F(RelayBoundsTest, DeliveredFilesLeaveMemoryAndComeAgainOnTheReceiversRestart) {
    RawStation a1(m_ca, m_port), b2(m_ca, m_port);
    ASSERT_TRUE(a1.LogOn("A1") && b2.LogOn("B2"));
    ASSERT_TRUE(NextOfType(a1, testhub::kTypeLink) && NextOfType(b2, testhub::kTypeLink));
    const long residentBefore = StatusKb("VmRSS");

    constexpr size_t kFiles = 64, kSize = 1u << 20;
    const Bytes first = RandomBytes(kSize, 4), others = RandomBytes(kSize, 5);
    std::vector<testhub::HubTask> tasks;
    for (size_t i = 0; i < kFiles; ++i) {
        const std::string path = "\\out\\kept" + std::to_string(i) + ".bin";
        tasks.push_back(testhub::HubTask::Make("A1", "B2", path, "", kSize, 1, 2, 20240131));
        Deliver(a1, b2, tasks.back(), i == 0 ? first : others);
        ASSERT_FALSE(HasFatalFailure()) << path;
    }
    ASSERT_TRUE(m_relay.WaitFor([&] { return m_relay.FilesHeld() == 0; }, kWait));
    EXPECT_EQ(m_relay.FilesKept(), kFiles);
    EXPECT_EQ(m_relay.FileFootprint(), 0u);
    if (!kSanitized) {
        EXPECT_LT(StatusKb("VmRSS") - residentBefore, 32 * 1024) << "kB more, with 64 MB kept";
    }

    ASSERT_TRUE(b2.Send(testhub::kTypeTaskStatus, Status(tasks[0].key, 1)));
    const auto offer = NextOfType(b2, testhub::kTypeFileTask);
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->payload == tasks[0].key);
    EXPECT_TRUE(Fetch(b2, tasks[0].key, kSize) == first);
    // Delivered again and answered again: back on disk alone, not kept twice.
    ASSERT_TRUE(b2.Send(testhub::kTypeTaskStatus, Status(tasks[0].key, 2)));
    ASSERT_TRUE(NextOfType(a1, testhub::kTypeTaskStatus));
    ASSERT_TRUE(a1.Send(testhub::kTypeTaskStatus, Status(tasks[0].key, 3)));
    EXPECT_TRUE(m_relay.WaitFor([&] { return m_relay.FilesHeld() == 0; }, kWait));
    EXPECT_EQ(m_relay.FilesKept(), kFiles);
}

// B2 stops the file it is being sent, or drops the transfer and asks for it again
// (1), while the hub streams it as fast as B2 reads: the hub queues none of it
// after handling that, so B2 sees what was on its way and no more, far less than
// the file, and with its 1 the file offered again.
TEST_F(RelayBoundsTest, ReceiversStopOrRestartEndsAStreamInFlight) {
    constexpr size_t kFile = 64u << 20;
    const Bytes data = RandomBytes(kFile, 3);
    // On the way when B2 speaks: the session's queue (4 MB ahead), the kernel's
    // buffers both sides, and less than a slice of blocks.
    constexpr size_t kInFlight = 16u << 20;
    for (const uint8_t status : {uint8_t {18}, uint8_t {1}}) {
        SCOPED_TRACE(testing::Message() << "status " << int(status));
        const std::string path = "\\out\\stream" + std::to_string(status) + ".bin";
        const auto task = testhub::HubTask::Make("A1", "B2", path, "", kFile, 1, 2, 20240131);
        m_relay.Inject(task, data);
        const uint64_t queuedBefore = m_relay.BytesOut();
        RawStation b2(m_ca, m_port, 128 << 10);
        ASSERT_TRUE(b2.LogOn("B2"));
        ASSERT_TRUE(NextOfType(b2, testhub::kTypeFileTask));
        ASSERT_TRUE(b2.Send(testhub::kTypeFileRequest, Request(task.key, 0)));

        size_t before = 0, after = 0;
        bool spoke = false, offeredAgain = false;
        while (auto p = b2.Next()) {
            if (p->header.type == testhub::kTypeFileData) {
                (spoke ? after : before) += p->payload.size() - testhub::kTaskBytes - 4;
                // B2's word, then a question whose answer comes behind all the hub
                // queued before it handled the word.
                if (!spoke && before >= (1u << 20)) {
                    ASSERT_TRUE(b2.Send(testhub::kTypeTaskStatus, Status(task.key, status)));
                    ASSERT_TRUE(b2.AskForStations());
                    spoke = true;
                }
            }
            offeredAgain |= spoke && p->header.type == testhub::kTypeFileTask;
            if (p->header.type == testhub::kTypeStationList) break;
        }
        ASSERT_TRUE(spoke);
        EXPECT_LT(after, kInFlight) << "bytes of the file after B2 spoke, of " << kFile;
        EXPECT_EQ(m_relay.BytesOut() - queuedBefore, before + after) << "all the hub queued came before its answer";
        EXPECT_EQ(offeredAgain, status == 1);
        EXPECT_EQ(m_relay.Streams("B2"), 0u);
        b2.Close(false);
        ASSERT_TRUE(WaitUntil([&] { return m_hub.LiveSessions() == 0; }, kWait));
    }
}

// A1 stops a file the hub holds whole before B2 has logged on to take it: at its
// logon B2 hears 18 in place of the offer, and what it says of the file then goes
// no further (a restart's 1 is told 18 again); A1 hears nothing of it. A1's new
// announcement of the file starts a delivery of its own, from nothing.
TEST_F(RelayBoundsTest, SendersStopBeforeTheDeliveryReachesTheReceiverAtItsLogon) {
    const std::string path = "\\out\\stopped.bin";
    const Bytes data = RandomBytes(10000, 6);
    const auto task = testhub::HubTask::Make("A1", "B2", path, "", static_cast<uint32_t>(data.size()), 1, 2, 20240131);
    const auto isTask = [&](const HubPacket& p) {
        return p.payload.size() >= testhub::kTaskBytes &&
               Bytes(p.payload.begin(), p.payload.begin() + testhub::kTaskBytes) == task.key;
    };
    RawStation a1(m_ca, m_port);
    ASSERT_TRUE(a1.LogOn("A1"));
    ASSERT_TRUE(NextOfType(a1, testhub::kTypeLink));
    ASSERT_TRUE(a1.Send(testhub::kTypeFileTask, task.key));
    ASSERT_TRUE(NextOfType(a1, testhub::kTypeFileRequest));
    ASSERT_TRUE(Upload(a1, task, data));
    const auto atHub = NextOfType(a1, testhub::kTypeTaskStatus);
    ASSERT_TRUE(atHub);
    EXPECT_EQ(atHub->payload.back(), 1);
    ASSERT_TRUE(a1.Send(testhub::kTypeTaskStatus, Status(task.key, 18)));
    ASSERT_TRUE(m_relay.WaitForStatus("A1", path, 18, kWait));
    EXPECT_FALSE(m_relay.Holds(path));

    RawStation b2(m_ca, m_port);
    ASSERT_TRUE(b2.LogOn("B2"));
    std::optional<HubPacket> word;   // the hub's first word on the file
    do {
        word = b2.Next();
        ASSERT_TRUE(word);
    } while (!isTask(*word));
    EXPECT_EQ(word->header.type, testhub::kTypeTaskStatus) << "not offered";
    EXPECT_EQ(word->payload.back(), 18);
    // B2's answer, then its restart of the task, as a station's.
    ASSERT_TRUE(b2.Send(testhub::kTypeTaskStatus, Status(task.key, 4)));
    ASSERT_TRUE(b2.Send(testhub::kTypeTaskStatus, Status(task.key, 1)));
    word = NextOfType(b2, testhub::kTypeTaskStatus);
    ASSERT_TRUE(word);
    EXPECT_TRUE(isTask(*word));
    EXPECT_EQ(word->payload.back(), 18);
    ASSERT_TRUE(m_relay.WaitForStatus("B2", path, 1, kWait));
    // Whatever the hub had passed on to A1 comes before the answer to its question.
    ASSERT_TRUE(a1.AskForStations());
    while (auto p = a1.Next()) {
        EXPECT_NE(p->header.type, testhub::kTypeTaskStatus) << "A1 told " << int(p->payload.back());
        if (p->header.type == testhub::kTypeStationList) break;
    }

    ASSERT_TRUE(a1.Send(testhub::kTypeFileTask, task.key));
    const auto request = NextOfType(a1, testhub::kTypeFileRequest);
    ASSERT_TRUE(request);
    EXPECT_EQ(Get32(&request->payload[testhub::kTaskBytes]), 0u) << "asked for from its start";
    ASSERT_TRUE(Upload(a1, task, data));
    const auto offer = NextOfType(b2, testhub::kTypeFileTask);
    ASSERT_TRUE(offer);
    EXPECT_TRUE(isTask(*offer));
}

}  // namespace
