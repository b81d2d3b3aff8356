// The hub's control messages that change the engine's state: the connect reply,
// hub texts and hub parameters.
#include <cstring>
#include <string_view>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/taskchanges/OwedWords.h"
#include "engine/wire/HubPackets.h"
#include "platform/TextCodec.h"

namespace {

// The text from offset `from` to its zero byte or the end of the packet.
std::string_view TextAt(std::span<const uint8_t> packet, size_t from) {
    if (packet.size() <= from) return {};
    const char* text = reinterpret_cast<const char*>(packet.data() + from);
    return std::string_view(text, strnlen(text, packet.size() - from));
}

// A fixed name field matches a name when it holds the name and its terminating
// zero: "KeepFileDateX" is not "KeepFileDate".
template <size_t N>
bool NameIs(const char (&field)[N], const char* name) {
    const size_t n = strlen(name) + 1;
    return n <= N && memcmp(field, name, n) == 0;
}

}  // namespace

void CTransferContext::OnConnectReply() {
    LOG_MAIN(1, "收到连接应答报报文!");
    // Data blocks still queued came over the connection that was lost: the hub sends
    // this one's only after the station asks again, from where its files stand, and
    // an old block handled after that request would be out of place.
    if (const int stale = m_dataQueue.Size()) {
        m_dataQueue.Clear();
        LOG_MAIN(1, "丢弃上次连接未处理的数据包[%d]个", stale);
    }
    // Words left waiting, or written and not answered, went with the last link;
    // what of them the tasks owe goes again, first, in its place among their words.
    m_words.Drop();
    m_registered.store(1);
    m_loggedOn.Set(1);
    PutAllOwedWords(*this);
}

void CTransferContext::OnHubText(std::span<const uint8_t> packet) {
    const std::string_view text = TextAt(packet, kPacketHeaderSize);
    LOG_MAIN(5, "%s", platform::DecodeHubFieldLenient(text.data(), text.size()).c_str());
}

void CTransferContext::OnHubParam(std::span<const uint8_t> packet) {
    if (packet.size() < sizeof(HubParamHead)) return;
    HubParamHead head;
    memcpy(&head, packet.data(), sizeof head);
    int value = 0;
    if (!ParseHubDecimal(TextAt(packet, sizeof head), value)) {
        LOG_MAIN(1, "主站参数[%s]的值超出整数范围,已忽略!",
                 platform::DecodeHubFieldLenient(head.name, sizeof head.name).c_str());
        return;
    }
    if (NameIs(head.name, "MaxIPUpPktSize")) {
        MaxIPUpPktSize = value;
        LOG_MAIN(1, "MAXMAXIPUpPktSize[%d]", value);
    } else if (NameIs(head.name, "MaxIPUpSpeed")) {
        MaxIPUpSpeed = value < 10 ? 10 : value;
        LOG_MAIN(1, "MAXIPUpSpeed [%d]", MaxIPUpSpeed.load());
    } else if (NameIs(head.name, "MaxIPDownSpeed")) {
        MaxIPDownSpeed = value;
        LOG_MAIN(1, "MAXIPDownSpeed [%d]", value);
    } else if (NameIs(head.name, "MaxRelation")) {
        MaxRelation = value;
        LOG_MAIN(1, "MaxRelation [%d]", value);
    } else if (NameIs(head.name, "KeepFileDate")) {
        KeepFileDate = value;
        m_keepFiles = value != 0 ? 1 : 0;
        LOG_MAIN(1, "CfgKeepFileDate [%d]", value);
    }
}
