/*
 * Backs up a file after it is sent, by moving or copying it into a backup folder. The name it gets
 * encodes the time of the backup, the file's own modification time and where it came from. The
 * folder is checked or created first, and the name is built by BackupFileName.
 */
#include "engine/send/BackupSentFile.h"

#include "engine/Logger.h"
#include "engine/Utils.h"
#include "platform/FileSystem.h"

namespace {
std::string Stamp(time_t t) {
    struct tm local {};
    char text[32];
    // When the time cannot be converted, the stamp is empty and the name then begins with ".".
    if (!localtime_r(&t, &local) || strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local) == 0) return std::string();
    return text;
}

std::string EscapedFolder(const std::string& path) {
    std::string folder = ExtractFileDir(path);
    for (char& c : folder) {
        // "/out" becomes "-out", so the folder fits into a single file name.
        if (c == '/') c = '-';
        else if (c == ':') c = '$';
    }
    return folder;
}

std::string EscapedName(const std::string& path) {
    std::string out;
    for (char c : ExtractFileName(path)) {
        out += c;
        // A '-' in the name is doubled, which keeps it apart from the single '-' that joins folder
        // and name: "a-b.txt" becomes "a--b.txt".
        if (c == '-') out += '-';
    }
    return out;
}

// The backup folder exists as a folder afterwards, or a level-3 line says why not.
bool EnsureBackupFolder(const std::string& folder) {
    platform::FileInfo info = platform::GetFileInfo(folder);
    // An empty folder setting would put backups into "/": refuse it like a folder
    // that cannot be created.
    if (folder.empty() || (!info.exists && MakeDirs(folder) != 0)) {
        LOG_MAIN(3, "创建备份文件的目录[%s]失败", folder.c_str());
        return false;
    }
    // The path exists but is a file, so it cannot hold backups.
    if (info.exists && !info.directory) {
        LOG_MAIN(3, "备份文件的目录[%s]不是一个目录", folder.c_str());
        return false;
    }
    return true;
}
}  // namespace

std::string BackupFileName(const std::string& path, time_t modified, time_t now) {
    return Stamp(now) + "." + Stamp(modified) + "." + EscapedFolder(path) + "-" + EscapedName(path);
}

bool BackupSentFile(const std::string& path, int mode, const std::string& backupFolder, time_t now) {
    platform::FileInfo source = platform::GetFileInfo(path);
    if (!source.exists) return false;
    if (!EnsureBackupFolder(backupFolder)) return false;
    // The source's modification time is read before the move, so the name keeps it.
    const std::string target = platform::JoinPath(backupFolder, BackupFileName(path, source.mtime, now));
    if (mode == 1) {
        if (!platform::MoveFileTo(path, target, false)) {
            LOG_MAIN(3, "Move Type 备份文件[%s]失败", path.c_str());
            return false;
        }
    } else if (!platform::CopyFileTo(path, target, false)) {
        LOG_MAIN(3, "Copy Type 备份文件[%s]失败", path.c_str());
        return false;
    }
    return true;
}
