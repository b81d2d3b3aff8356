// The dispatcher: every packet the message and data threads have decoded goes to
// the handler of its type.
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/wire/HubPackets.h"

void CTransferContext::DispatchPacket(const uint8_t* packet, int length) {
    if (!packet || length < kPacketHeaderSize) return;
    const uint8_t type = packet[0];
    // The hub's types print as the signed byte they are on the wire.
    const int shownType = static_cast<int8_t>(type);
    const int needed = MinPacketLength(type);
    if (length < needed) {
        LOG_MAIN(1, "收到类型为[%d]的包,长度[%d]不足[%d],已丢弃!", shownType, length, needed);
        return;
    }
    const std::span<const uint8_t> view(packet, static_cast<size_t>(length));
    switch (type) {
    case PKT_IDLE:
    case PKT_UNUSED_22: break;
    case PKT_REMOTE_STOPPED: LOG_MAIN(3, "远端通信程序退出!"); break;
    case PKT_LINK: OnConnectReply(); break;
    case PKT_HUB_TEXT_STATUS:
        OnHubText(view);
        OnFileTaskStatus(view);
        break;
    case PKT_HUB_TEXT: OnHubText(view); break;
    case PKT_HUB_PARAM: OnHubParam(view); break;
    case PKT_STATION_LIST: OnStationList(view); break;
    case PKT_CONFIG_REQUEST: OnConfigFilesRequest(view); break;
    case PKT_TASK_STATUS: OnFileTaskStatus(view); break;
    case PKT_FILE_REQUEST: OnHubFileRequest(view); break;
    case PKT_FILE_TASK: OnFileTaskPacket(view); break;
    case PKT_FILE_DATA: OnFileDataPacket(view); break;
    default: LOG_MAIN(1, "收到未知类型的包，类型为[%d]！", shownType); break;
    }
}
