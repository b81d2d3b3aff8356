// Control messages the station sends to the hub: the connect request, user
// queries, the keep-files request, notice confirmations and re-download requests.
#include <cstdio>
#include <cstring>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/wire/HubPackets.h"
#include "engine/wire/HubTextLimit.h"
#include "platform/TextCodec.h"

namespace {

template <class Packet>
Packet ControlPacket(uint8_t type) {
    Packet p {};
    p.header.type = type;
    p.header.flags = kControlPacketFlags;
    return p;
}

}  // namespace

bool CTransferContext::SendLinkPacket() {
    auto p = ControlPacket<LinkPacket>(PKT_LINK);
    p.version = kProtocolVersion;
    if (!platform::EncodeHubField(m_config.USERID, p.userId, sizeof p.userId)) {
        LOG_MAIN(3, "小站号[%s]无法写入连接请求", m_config.USERID.c_str());
        return false;
    }
    memcpy(p.password, m_systemPassword, strnlen(m_systemPassword, sizeof p.password - 1));
    LOG_MAIN(2, "版本日期%d", kProtocolVersion);
    const bool sent = SendPacket(&p, sizeof p);
    explicit_bzero(p.password, sizeof p.password);   // no copy of the password lingers
    return sent;
}

int CTransferContext::SendUserQuery(uint8_t kind) {
    // The online states' query goes among the words: its answer tells which of
    // them the hub has read (WordQueue.h). It waits there for the log-on.
    if (kind == kStationKindPeerStates) {
        if (!m_registered && GetLinkState() != LINK_NORMAL) {
            LOG_MAIN(1, "发送用户查询信息失败");
            return -1;
        }
        m_words.PutQuery();
        return 0;
    }
    auto p = ControlPacket<UserQueryPacket>(PKT_USER_QUERY);
    p.kind = kind;
    if (!SendPacket(&p, sizeof p)) {
        LOG_MAIN(1, "发送用户查询信息失败");
        return -1;
    }
    return 0;
}

int CTransferContext::SendKeepFileDate() {
    const int hubDate = KeepFileDate;
    int value = 0;
    if (m_keepFiles)
        value = hubDate != 0 ? hubDate : TodayYmd();
    else if (hubDate == 0)
        return 0;   // off here and at the hub: nothing to change
    uint8_t packet[kHubParamPacketSize] = {};
    auto head = ControlPacket<HubParamHead>(PKT_HUB_PARAM);
    memcpy(head.name, "KeepFileDate", sizeof "KeepFileDate");
    memcpy(packet, &head, sizeof head);
    snprintf(reinterpret_cast<char*>(packet + sizeof head), kHubParamPacketSize - sizeof head, "%d", value);
    if (!SendPacket(packet, sizeof packet)) {
        LOG_MAIN(1, "发送主站保留文件报文失败!");
        return -1;
    }
    return 0;
}

bool CTransferContext::SendNoticeConfirm(const std::string& noticePath) {
    auto p = ControlPacket<NoticeConfirmPacket>(PKT_NOTICE_CONFIRM);
    // The field holds 127 bytes and its zero; a longer path is not cut (the hub
    // would be told of another file) but refused.
    bool sent = platform::EncodeHubField(platform::WirePathFromLocal(noticePath), p.path, sizeof p.path);
    if (!sent) LOG_MAIN(1, "通知文件路径[%s]超出%d字节或无法编码", noticePath.c_str(), int(sizeof p.path) - 1);
    sent = sent && SendPacket(&p, sizeof p);
    if (sent)
        LOG_MAIN(1, "向主站发送通知确认信息成功,通知文件[%s]", noticePath.c_str());
    else
        LOG_MAIN(1, "向主站发送通知确认信息失败,通知文件[%s]", noticePath.c_str());
    return sent;
}

int CTransferContext::SendReDownloadRequest() {
    auto p = ControlPacket<ReDownloadPacket>(PKT_REDOWNLOAD);
    const int date = m_reDownloadDate;
    const std::string user = CutToHubBytes(m_reDownloadUser, sizeof p.userId - 1);
    bool ok = true;
    if (!user.empty()) {
        LOG_MAIN(3, "您选择重新下载用户[%s]日期为[%d]的文件!", user.c_str(), date);
        ok = platform::EncodeHubField(user, p.userId, sizeof p.userId);
    } else {
        LOG_MAIN(3, "您选择重新下载用户'所有对端用户'日期为[%d]的文件!", date);
    }
    p.date = date;
    if (!ok || !SendPacket(&p, sizeof p)) {
        LOG_MAIN(3, "发送重新下载文件请求报文失败!");
        return -1;
    }
    return 0;
}
