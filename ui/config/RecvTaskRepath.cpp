/*
 * Walks every record of the task array, picks the tasks not yet done that belong to the contact or
 * business type, and rewrites each one's local path. The new path is the receive folder the rule
 * yields, joined with the subfolder and file name the task was offered under. RepathTask looks up
 * the sender among the engine's contacts unless the sender is the hub id. An unknown sender ends
 * the whole walk with false, and tasks changed earlier in the walk stay changed.
 */
#include "config/RecvTaskRepath.h"

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskArray.h"
#include "engine/receive/RecvPath.h"

namespace {

constexpr const char* kHubId = "#HUB#";

enum class Owner { Contact, BusinessType };

bool Selected(const FileTaskRecord& r, Owner owner, const std::string& key) {
    if (r.State == TaskDone) return false;
    const FileTask& t = r.FileTask;
    // A business type takes every task of that type, whatever its sender or flag.
    if (owner == Owner::BusinessType) return t.GetType() == key;
    // A contact takes only its own tasks that have no type and carry the normal flag.
    return t.GetSrcId() == key && t.GetType().empty() && t.Flag == FileFlagNormal;
}

// Points one task at the folder of the rule; false when its sender is unknown.
bool RepathTask(TaskArray& tasks, CTransferContext& engine, const FileTaskRecord& r, const std::string& rule) {
    const FileTask& t = r.FileTask;
    const std::string srcId = t.GetSrcId();
    const CLinkUserInfo* user = nullptr;
    if (srcId != kHubId) {
        user = engine.FindLinkUser(srcId);
        if (!user) {
            LOG_MAIN(3, "更新文件任务接收路径时,查找联系人[%s]名称失败", srcId.c_str());
            return false;
        }
    }
    // user stays null when the sender is the hub.
    const std::string folder = RuleRecvFolder(rule, t, srcId, user, engine.Now());
    OfferedNames names;
    std::string why;
    const std::string oldPath = r.GetLocalPath();
    if (!DecodeOfferedNames(t, names, why)) {
        LOG_MAIN(3, "文件任务[%s]的名称不合法(%s),保留原接收路径[%s]", t.GetSrcFilePath().c_str(), why.c_str(),
                 oldPath.c_str());
        // This return of true, and the one below, leave the task's path unchanged but let the walk
        // go on; only an unknown sender stops it.
        return true;
    }
    const std::string path = JoinRecvPath(folder, names.subDir, names.fileName);
    if (tasks.ChangeLocalPath(r.FileIndex, path) != 0) {
        LOG_MAIN(3, "文件任务[%s]的新接收路径[%s]超长,保留原接收路径[%s]", t.GetSrcFilePath().c_str(), path.c_str(),
                 oldPath.c_str());
        return true;
    }
    LOG_MAIN(2, "文件任务[%s]的接收路径由[%s]改为[%s]", t.GetSrcFilePath().c_str(), oldPath.c_str(), path.c_str());
    return true;
}

bool Repath(TaskArray& tasks, CTransferContext& engine, Owner owner, const std::string& key,
            const std::string& rule) {
    const int size = tasks.GetSize();
    for (int p = 0; p < size; ++p) {
        FileTaskRecord r;
        // A record that cannot be read is skipped, like one that is not selected.
        if (tasks.GetAt(p, r) != 0 || !Selected(r, owner, key)) continue;
        if (!RepathTask(tasks, engine, r, rule)) return false;
    }
    return true;
}

}  // namespace

bool RepathContactRecvTasks(TaskArray& tasks, CTransferContext& engine, const std::string& stationId,
                            const std::string& rule) {
    return Repath(tasks, engine, Owner::Contact, stationId, rule);
}

bool RepathAdvnRecvTasks(TaskArray& tasks, CTransferContext& engine, const std::string& advnName,
                         const std::string& rule) {
    return Repath(tasks, engine, Owner::BusinessType, advnName, rule);
}
