#include "ssl/HubConnection.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <ctime>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"
#include "engine/wire/HubPackets.h"
#include "engine/wire/PacketLayer.h"
#include "platform/TextCodec.h"
#include "platform/TickCount.h"
#include "ssl/HubCertificateLog.h"
#include "ssl/SocketErrorTable.h"

namespace {

// The SSL object of a connection's chain, or null (plain TCP, no chain).
SSL* SslOfChain(BIO* bio) {
    if (!bio) return nullptr;
    BIO* sslBio = BIO_find_type(bio, BIO_TYPE_SSL);
    SSL* ssl = nullptr;
    if (sslBio) BIO_get_ssl(sslBio, &ssl);
    return ssl;
}

}  // namespace

HubConnection::HubConnection() = default;

HubConnection::~HubConnection() { Detach(); }

void HubConnection::Detach() {
    CTransferContext* engine = m_transferContext.exchange(nullptr);
    if (engine && engine->GetHubLink() == this) engine->SetHubLink(nullptr);
}

// --- start-up --------------------------------------------------------------------

int HubConnection::Init(CTransferContext* engine, int reconnect) {
    if (!engine) return -1;
    m_transferContext = engine;
    autoReconnect = reconnect;
    // The link's life starts here: idle until the first connect.
    m_linkWanted = 0;
    lastFailTick = 0;
    m_framer.Reset();
    BuildAddressList();

    const time_t now = engine->Now();
    struct tm local {};
    localtime_r(&now, &local);
    {
        std::lock_guard<std::mutex> guard(m_addressLock);
        m_nextAddress = PickStartAddress(engine->m_config.USERID, local.tm_hour, local.tm_min,
                                         static_cast<int>(m_hubAddresses.size()));
    }

    // The receive and reset events cannot fail to exist here; the socket's
    // wake-up descriptor can.
    if (int error = CreateEvents()) return error;
    SetIdleInterval(kIdleIntervalMs);
    SetRecvTimeout(kRecvTimeoutMs);

    if (!OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr)) {
        LOG_MAIN(4, "SSL_library_init failed!");
        return -1;
    }
    engine->SetHubLink(this);
    return 0;
}

void HubConnection::BuildAddressList() {
    const StationConfig& config = m_transferContext.load()->m_config;
    std::vector<HubAddress> addresses;
    for (int n = 1; n <= 4; ++n)
        if (config.UseIpPort & (1 << (n - 1)))
            addresses.push_back({config.IpAddress(n), static_cast<uint16_t>(config.Port(n))});
    std::lock_guard<std::mutex> guard(m_addressLock);
    m_hubAddresses = std::move(addresses);
}

int HubConnection::PickStartAddress(const std::string& userId, int hour, int minute, int count) {
    if (count <= 0) return 0;
    // The bytes the hub knows the id by, so that stations spread over the
    // addresses as every station of the platform does.
    std::string bytes;
    if (!platform::Utf8ToHub(userId, bytes)) bytes = userId;
    int sum = hour + minute;
    for (char c : bytes) sum += static_cast<int8_t>(c);
    int index = sum % count;
    if (index < 0) index += count;
    return index;
}

const char* HubConnection::GetSocketErrorText(int code) { return ::GetSocketErrorText(code); }

// --- requests from the user interface ----------------------------------------------

void HubConnection::ConnectToHub() {
    m_linkWanted = 1;
    HubAddress target;
    {
        std::lock_guard<std::mutex> guard(m_addressLock);
        if (m_hubAddresses.empty()) {
            LOG_MAIN(3, "没有启用的主站地址,无法连接主站");
            return;
        }
        if (m_nextAddress < 0 || m_nextAddress >= static_cast<int>(m_hubAddresses.size())) m_nextAddress = 0;
        target = m_hubAddresses[static_cast<size_t>(m_nextAddress)];
        m_host = target.host;
        m_port = target.port;
        ++m_nextAddress;
    }
    LOG_MAIN(3, "连接主站IP[%s],端口[%d]", target.host.c_str(), target.port);
    Connect(target.host.c_str(), target.port);
}

HubAddress HubConnection::CurrentAddress() {
    std::lock_guard<std::mutex> guard(m_addressLock);
    return {m_host, m_port};
}

int HubConnection::GetLinkState() {
    if (!m_linkWanted) return LINK_IDLE;
    switch (GetState()) {
    case SOCKET_ESTABLISHED: return LINK_NORMAL;
    case SOCKET_CONNECTING:
    case SOCKET_HANDSHAKE: return LINK_CONNECTING;
    default: return LINK_FAILED;
    }
}

// --- received bytes ---------------------------------------------------------------

HubStreamFramer::ReceiveFn HubConnection::ReceiveFn() {
    return [this](void* buffer, int length) { return Receive(buffer, length); };
}

int HubConnection::FramePackets() {
    CTransferContext* engine = m_transferContext;
    if (!engine) return 0;
    const int taken = m_framer.Frame(ReceiveFn(), *engine);
    if (engine->m_registered && GetReceivedBytes() > 0) {
        // Framing stopped at the data queue's limit: the data thread comes back
        // for the rest once it has handled a pass.
        m_recvEvent.Set();
    }
    return taken;
}

// --- callbacks (comm thread) ---------------------------------------------------------

void HubConnection::OnConnect(int error) {
    // A connect refused while a connection is up (10037) leaves that connection's
    // held bytes alone; every other outcome starts the framing afresh.
    if (error == 0 || !IsEstablished()) m_framer.Reset();
    const HubAddress address = CurrentAddress();

    if (error == 0) {
        LogHubCertificate(SslOfChain(GetBio()));
        const linger dontLinger {0, 0};   // SO_DONTLINGER
        if (int e = SetSockOpt(SO_LINGER, &dontLinger, sizeof dontLinger, SOL_SOCKET))
            LOG_MAIN(1, "Set Socket Option Error , ErrorNo[%d]", e);
        LOG_MAIN(1, "小站端等待主站应答......");
        CTransferContext* engine = m_transferContext;
        bool sent;
        {
            NoPacingWait unpaced;   // the socket loop must not stall on the upload rate
            errno = 0;
            sent = engine && engine->SendLinkPacket();
        }
        if (!sent) {
            LOG_MAIN(3, "小站端发送LINK PACKET失败，系统无法正常运行,error[%d]", errno);
            Close(false, 0);
            return;
        }
        LOG_MAIN(3, "与服务器[%s:%d]的SSL网络连接成功,等待注册结果.....", address.host.c_str(), address.port);
        platform::PostMessageTo(nullptr, UM_LINK_RESULT, 1);
        return;
    }

    if (error == kErrHandshake) {
        if (SSL* ssl = SslOfChain(GetBio())) LogRefusedHubCertificate(ssl);
        Close(false, 0);
        lastFailTick = platform::GetTickCount();
        platform::PostMessageTo(nullptr, UM_LINK_RESULT, 0);
        return;
    }

    lastFailTick = platform::GetTickCount();
    LOG_MAIN(3, "小站端与服务器[%s:%d]连接失败, 错误号[%d][%s]", address.host.c_str(), address.port, error,
             GetSocketErrorText(error));
    platform::PostMessageTo(nullptr, UM_LINK_RESULT, 0);
}

void HubConnection::OnSend(int error) {
    if (error != 0) LOG_MAIN(1, "SEND ERROR errorCode[%d]", error);
}

void HubConnection::OnReceive(int error) {
    if (error != 0) {
        LOG_MAIN(1, "接收数据出错,errorcode[%d]", error);
        return;
    }
    CTransferContext* engine = m_transferContext;
    if (!engine) return;
    if (engine->m_registered)
        m_recvEvent.Set();   // the data thread frames
    else
        FramePackets();
}

void HubConnection::OnIdle(uint32_t) {
    uint8_t keepAlive[kPacketHeaderSize] = {PKT_IDLE, PKT_FLAG_LAST};
    CTransferContext* engine = m_transferContext;
    NoPacingWait unpaced;
    if (!engine || !engine->SendPacket(keepAlive, sizeof keepAlive)) LOG_MAIN(1, "发送IDLE包失败!");
}

void HubConnection::OnClose(int reason) {
    // What the hub sent before the end may still wait for the data thread: it is
    // framed now, before the socket lets go of it, and the framing starts afresh.
    if (CTransferContext* engine = m_transferContext) {
        m_framer.FinishStream(ReceiveFn(), *engine);
        engine->m_registered = 0;
    } else {
        m_framer.Reset();
    }
    m_resetEvent.Set();
    switch (reason) {
    case 0: LOG_MAIN(3, "%s", autoReconnect ? "主站服务器关闭端口......" : "断开连接"); break;
    case 10050: LOG_MAIN(3, "网络连接失败......"); break;
    case 10053: LOG_MAIN(3, "连接被中断......"); break;
    case 10054: LOG_MAIN(3, "端口被主站复位......"); break;
    default: break;
    }
    lastFailTick = platform::GetTickCount();
    platform::PostMessageTo(nullptr, UM_LINK_CLOSED);
}
