// The scan driver and the walk of one send folder: which folders are due, which of
// their files are ready, and in which folders (today's, yesterday's, sub-folders).
#include <string>
#include <vector>

#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/config/PathRules.h"
#include "engine/send/ScanEntries.h"
#include "engine/send/ScanSchedule.h"
#include "platform/FileSystem.h"
#include "platform/StringUtil.h"
#include "platform/TickCount.h"

namespace {

constexpr const char* kBz2Suffix = ".bz2";
constexpr time_t kHubScanSeconds = 20;

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The send folder of a rule: trimmed, without trailing '/'. A rule of slashes only
// is the root, which is scanned as it stands (no wildcard can be in it).
std::string SendFolderOf(const std::string& rule, bool& isRoot) {
    std::string folder = platform::Trim(rule);
    isRoot = false;
    if (folder.empty()) return folder;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (folder.empty()) {
        isRoot = true;
        folder.push_back('/');   // (assigning a literal here trips a GCC 12 false -Wrestrict)
    }
    return folder;
}

// A folder to scan must exist (it is created when missing) and be a folder; false,
// after a log line, otherwise.
bool PrepareSendFolder(const std::string& folder) {
    MakeDirs(folder);
    platform::FileInfo info = platform::GetFileInfo(folder);
    if (!info.exists) {
        LOG_MAIN(1, "发送目录[%s]不存在", folder.c_str());
        return false;
    }
    if (!info.directory) {
        LOG_MAIN(3, "[%s]不是一个目录", folder.c_str());
        return false;
    }
    return true;
}

// Decides whether the record's folder is due now and, if so, moves its scan state on.
bool TakeDueScan(ScanKeys& keys, uint32_t tick, time_t now, int hhmm) {
    bool due = keys.SendMode == 0 ? IntervalScanDue(keys, tick, hhmm) : TimedScanDue(keys, tick, now);
    if (!due) return false;
    if (keys.SendMode != 0) keys.LastTimerScan = now;
    keys.LastScanTick = tick;
    return true;
}

void ScanRecordFolders(CTransferContext& context, ScanKeys keys, int index, int isContact) {
    const uint32_t tick = platform::GetTickCount();
    const time_t now = context.ScanNow();
    const int hhmm = HourMinute(now);
    if (!TakeDueScan(keys, tick, now, hhmm)) return;

    bool isRoot = false;
    const std::string folder = SendFolderOf(keys.SendPath, isRoot);
    if (folder.empty()) return;

    // Before the time point, files still arriving in yesterday's folder are sent
    // as yesterday's.
    const bool withYesterday = keys.ReplaceDate && hhmm <= keys.ReplaceHourMinPoint;
    const int yesterday = withYesterday ? LocalYmd(now - 86400) : 0;

    if (isRoot) {
        if (PrepareSendFolder(folder))
            context.ScanSendFolder(folder, index, isContact, static_cast<int>(folder.size()), yesterday);
        return;
    }
    struct Pass {
        std::string folder;
        int date;
    };
    std::vector<Pass> passes{{ExpandDateWildcards(folder, 0, now), 0}};
    if (withYesterday) passes.push_back({ExpandDateWildcards(folder, yesterday, now), yesterday});
    for (const Pass& pass : passes) {
        if (!PrepareSendFolder(pass.folder)) return;
        context.ScanSendFolder(pass.folder, index, isContact, static_cast<int>(pass.folder.size()) + 1, pass.date);
    }
}

}  // namespace

void CTransferContext::ScanAllSendFolders() {
    m_lastScanTick = platform::GetTickCount();
    for (size_t i = 0; i < m_linkUsers.size() && m_running.Get(); ++i)
        ScanRecordFolders(*this, ScanKeysOf(m_linkUsers[i]), static_cast<int>(i), 1);
    for (size_t i = 0; i < m_advnWork.size() && m_running.Get(); ++i)
        ScanRecordFolders(*this, ScanKeysOf(m_advnWork[i]), static_cast<int>(i), 0);

    const time_t now = ScanNow();
    if (now - m_lastHubScan > kHubScanSeconds) {
        if (m_config.IsQuendaMode) ScanHubFolderTree();
        else ScanHubFolder();
        m_lastHubScan = now;
    }
    m_lastScanTick = platform::GetTickCount();
}

void CTransferContext::ScanSendFolder(const std::string& folder, int index, int isContact, int rootLength,
                                      int date) {
    const size_t count = isContact ? m_linkUsers.size() : m_advnWork.size();
    if (index < 0 || static_cast<size_t>(index) >= count) return;
    const ScanKeys keys = isContact ? ScanKeysOf(m_linkUsers[index]) : ScanKeysOf(m_advnWork[index]);
    if (!m_running.Get()) return;

    for (const platform::DirEntry& entry : SortedEntries(folder)) {
        if (!m_running.Get()) return;
        const std::string path = platform::JoinPath(folder, entry.name);
        if (keys.SendMode == 0) {
            if (entry.directory || !IsOkFlagName(entry.name)) continue;
            const std::string file = FlaggedFile(path);
            if (!FileExists(file)) {
                LOG_MAIN(1, "文件[%s]的OK标志存在，但是源文件不存在", file.c_str());
                continue;
            }
            const platform::FileStamp flag = platform::GetFileStamp(path);
            const platform::FileStamp data = platform::GetFileStamp(file);
            if (!flag.exists || !data.exists) {
                LOG_MAIN(3, "读取文件[%s]时间出错", (flag.exists ? file : path).c_str());
                continue;
            }
            // A flag older than its file belongs to an earlier version of it: the file
            // waits for a flag of its own.
            if (flag.mtimeNs < data.mtimeNs) continue;
            AddSendTask(file, index, isContact, rootLength, path, date);
        } else {
            // An empty flag beside its file is a leftover of the interval mode.
            if (IsOkFlagName(entry.name) && !entry.directory && entry.size == 0 && FileExists(FlaggedFile(path)))
                continue;
            if (keys.Compress && EndsWith(entry.name, kBz2Suffix)) {
                const std::string source = path.substr(0, path.size() - 4);
                if (FileExists(source)) {
                    LOG_MAIN(1, "定时发送，压缩文件的源文件[%s]存在,对压缩文件[%s]不做处理!", source.c_str(),
                             path.c_str());
                    continue;
                }
            }
            AddSendTask(path, index, isContact, rootLength, std::string(), date);
        }
    }

    if (!keys.SubDir) return;
    for (const platform::DirEntry& entry : SortedEntries(folder)) {
        if (!m_running.Get()) return;
        if (entry.directory)
            ScanSendFolder(platform::JoinPath(folder, entry.name), index, isContact, rootLength, date);
    }
}
