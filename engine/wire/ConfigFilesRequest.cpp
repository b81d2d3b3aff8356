// The hub's request for the station's configuration files or a day's system log:
// copies go to the hub folder with ".ok" flags, and the hub-folder scan sends them
// to the hub.
#include <cstdio>
#include <cstring>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/wire/HubPackets.h"
#include "platform/FileSystem.h"

namespace {

void CopyConfigFilesToHub(const FolderLayout& layout, const std::string& hubDir) {
    const char* const names[] = {"config.ini", "detail.ini", "advn.ini"};
    // Each file is copied and flagged on its own: a failed copy or flag is logged with its index
    // and the loop goes on, so the hub may get only some files.
    for (int i = 0; i < 3; ++i) {
        const std::string copy = platform::JoinPath(hubDir, names[i]);
        if (!platform::CopyFileTo(platform::JoinPath(layout.CfgDir(), names[i]), copy, false))
            LOG_MAIN(1, "访问文件[%d]失败", i);
        else if (!MakeOkFile(copy))
            LOG_MAIN(1, "生成OK标志文件[%d]失败", i);
    }
}

void CopyDayLogToHub(const FolderLayout& layout, const std::string& hubDir, int date) {
    char name[32];
    // The log's name is the requested date in decimal between "mirvo" and ".log"; a log that is
    // not a regular file is logged and nothing is copied.
    snprintf(name, sizeof name, "mirvo%d.log", date);
    const std::string log = platform::JoinPath(layout.LogDir(), name);
    if (!platform::IsRegularFile(log)) {
        LOG_MAIN(1, "Log File [%s] no exist!", log.c_str());
        return;
    }
    const std::string copy = platform::JoinPath(hubDir, name);
    if (!platform::CopyFileTo(log, copy, false))
        LOG_MAIN(1, "访问日志文件失败");
    else if (!MakeOkFile(copy))
        LOG_MAIN(1, "生成OK标志文件失败");
}

}  // namespace

void CTransferContext::OnConfigFilesRequest(std::span<const uint8_t> packet) {
    // A packet shorter than the request is ignored; the request is read from a copy rather than in
    // place in the packet bytes.
    if (packet.size() < sizeof(ConfigRequestPacket)) return;
    ConfigRequestPacket request;
    memcpy(&request, packet.data(), sizeof request);
    const FolderLayout layout = Layout();
    const std::string hubDir = layout.HubDir();
    // The hub folder is made when absent so the copies have a target; a request of another kind
    // leaves it made and copies nothing.
    if (!platform::IsDirectory(hubDir)) MakeDirs(hubDir);
    if (request.kind == kConfigKindFiles)
        CopyConfigFilesToHub(layout, hubDir);
    else if (request.kind == kConfigKindLog)
        CopyDayLogToHub(layout, hubDir, request.logDate);
}
