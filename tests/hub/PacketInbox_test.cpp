// The hub session's inbox: packets handled on a thread of their own, in order, with
// the reader held off while it is full; and a session whose handler falls behind
// reads on once it catches up.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "hub/PacketInbox.h"
#include "hub/TestHub.h"
#include "support/TestSupport.h"

using testhub::Bytes;
using testing_support::WaitUntil;

namespace {

// A handler the test lets through one packet at a time: it says when it holds a
// packet and records each one it is let through with.
class GatedHandler {
public:
    void Handle(Bytes packet) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_entered;
        }
        m_changed.notify_all();
        m_gate.acquire();
        std::lock_guard<std::mutex> guard(m_lock);
        m_handled.push_back(packet.empty() ? -1 : packet[0]);
    }
    void Let(int packets = 1) { m_gate.release(packets); }
    // Waits until the handler has taken its count-th packet.
    bool WaitEntered(int count) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_entered >= count; });
    }
    std::vector<int> Handled() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_handled;
    }

private:
    std::counting_semaphore<1 << 20> m_gate {0};
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_entered = 0;
    std::vector<int> m_handled;
};

Bytes Numbered(uint8_t number, size_t size) {
    Bytes b(size, 0);
    b[0] = number;
    return b;
}

}  // namespace

TEST(PacketInboxTest, AFullInboxHoldsTheReaderUntilItIsDownToHalf) {
    GatedHandler handler;
    std::atomic<int> rooms {0};
    testhub::PacketInbox inbox([&](Bytes p) { handler.Handle(std::move(p)); }, [&] { ++rooms; }, 400);
    inbox.Start();
    inbox.Push(Numbered(0, 100));
    ASSERT_TRUE(handler.WaitEntered(1));   // the handler holds packet 0; the inbox is empty
    for (uint8_t n = 1; n <= 3; ++n) inbox.Push(Numbered(n, 100));
    EXPECT_FALSE(inbox.Full()) << "300 of 400 bytes";
    inbox.Push(Numbered(4, 100));
    EXPECT_TRUE(inbox.Full());

    handler.Let();
    ASSERT_TRUE(handler.WaitEntered(2));   // 300 bytes left
    EXPECT_TRUE(inbox.Full()) << "held until down to half";
    EXPECT_EQ(rooms, 0);
    handler.Let();
    ASSERT_TRUE(handler.WaitEntered(3));   // 200 bytes left: half
    EXPECT_EQ(rooms, 1);
    EXPECT_FALSE(inbox.Full());

    // Closing handles what is queued first.
    handler.Let(3);
    inbox.Close();
    EXPECT_EQ(handler.Handled(), (std::vector<int> {0, 1, 2, 3, 4}));
    EXPECT_EQ(rooms, 1);
}

// A session (plain TCP) whose handler is held on the first packet fills its inbox
// and stops reading; let go, it reads on and every packet is handled, in order.
TEST(PacketInboxTest, SessionReadsOnWhenItsHandlerCatchesUp) {
    constexpr size_t kInbox = 64u << 10;
    constexpr int kPackets = 256;
    testhub::TestHub hub(testhub::HubOptions {.recordPackets = false, .inboxBytes = kInbox});
    GatedHandler handler;
    hub.OnPacket(36, [&](testhub::HubSession&, const testhub::HubPacket& p) { handler.Handle(p.payload); });
    const uint16_t port = hub.Start();
    ASSERT_NE(port, 0);

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::thread writer([fd] {
        for (int i = 0; i < kPackets; ++i) {
            const Bytes packet = testhub::BuildPacket(36, testhub::kFlagAdler, Numbered(static_cast<uint8_t>(i), 4000));
            for (size_t at = 0; at < packet.size();) {
                const ssize_t n = send(fd, packet.data() + at, packet.size() - at, MSG_NOSIGNAL);
                if (n <= 0) return;
                at += static_cast<size_t>(n);
            }
        }
    });
    auto session = hub.WaitForSession(testing_support::kResultWaitMs);
    ASSERT_TRUE(session);
    ASSERT_TRUE(handler.WaitEntered(1));
    ASSERT_TRUE(WaitUntil([&] { return session->ReadingHeld(); }, testing_support::kResultWaitMs));
    EXPECT_LT(session->BytesReceived(), kPackets * 4012u);

    handler.Let(kPackets);
    writer.join();
    ASSERT_TRUE(WaitUntil([&] { return handler.Handled().size() == kPackets; }, testing_support::kResultWaitMs));
    std::vector<int> expected;
    for (int i = 0; i < kPackets; ++i) expected.push_back(i % 256);
    EXPECT_EQ(handler.Handled(), expected);
    close(fd);
    hub.Stop();
}
