#include "engine/filequeue/PartialFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/Logger.h"
#include "engine/daytasks/Md5.h"
#include "platform/FileMarks.h"
#include "platform/FileSystem.h"
#include "platform/RegularFile.h"

namespace {

// One name for both keys below: a file an earlier build marked carries the old one.
constexpr const char* kMarkName = "mirvo.task";

std::string Md5HexOf(const void* data, size_t size) {
    uint8_t digest[16];
    return Md5Buffer(data, size, digest) ? Md5Hex(digest, 16) : std::string();
}

// What makes the bytes of a transfer the same, in fixed fields.
#pragma pack(push, 1)
struct VersionFields {
    char srcId[sizeof FileTask::SrcId];   // up to its end; what follows the text is no part of it
    int32_t time;
    uint32_t fileSize;
    uint32_t crc32;
    uint32_t length;
    uint8_t compressed;
};
#pragma pack(pop)

// The key of the task's version.
std::string VersionKey(const FileTask& task) {
    VersionFields v{};
    std::memcpy(v.srcId, task.SrcId, strnlen(task.SrcId, sizeof task.SrcId));
    v.time = task.time;
    v.fileSize = task.FileSize;
    v.crc32 = task.Crc32;
    v.length = task.Length;
    v.compressed = (task.Options & kOptionCompressed) != 0;
    return Md5HexOf(&v, sizeof v);
}

// The key earlier builds marked with, the task's whole 473 bytes: a partial file
// they left is continued by the very task that made it, and marked with its
// version's key from then on.
std::string TaskKey(const FileTask& task) { return Md5HexOf(&task, sizeof task); }

// The file's only name is the one in the receive folder (a second one, a hard
// link, could lie anywhere), and it holds the start of the task's file.
bool Continues(std::FILE* file, const struct stat& status, const FileTask& task) {
    return status.st_nlink == 1 && status.st_size <= static_cast<off_t>(task.Length) &&
           IsPartialOf(file, status, task);
}

bool CarriesVersionMark(std::FILE* file, const FileTask& task) {
    std::string mark;
    return platform::GetFileMark(file, kMarkName, mark) && (mark == VersionKey(task) || mark == TaskKey(task));
}


// A partial file of this very task, its mark set when it had none and its time
// the task's again (a stop between a piece and its time leaves it wrong), so it
// is known as the task's between transfers.
std::FILE* Continue(std::FILE* file, const struct stat& status, const FileTask& task, uint32_t& offset) {
    MarkPartial(file, task);
    platform::SetOpenFileTimes(file, task.time, task.time);
    offset = static_cast<uint32_t>(status.st_size);
    return file;
}

// A regular file under the name that the station may not write to (read-only):
// the start of another version, or one without this version's mark, is no part
// of this task and goes as any other version's would; only a partial file that
// carries this version's mark is kept, and the task fails on it as it always did.
bool ReplaceableUnwritable(const std::string& path, const FileTask& task) {
    platform::FoundFile found;
    struct stat status {};
    const int fd = platform::OpenRegularFile(path, O_RDONLY | O_NOFOLLOW, found, &status);
    if (fd < 0) return false;   // not even readable: what it is cannot be told
    std::FILE* file = platform::StreamOver(fd, "rb");
    if (!file) return false;
    const bool ours = status.st_nlink == 1 && status.st_size <= static_cast<off_t>(task.Length) &&
                      CarriesVersionMark(file, task);
    std::fclose(file);
    return !ours;
}

// A new file under the name, which nothing holds now: made here or not at all
// (O_EXCL), so it is a regular file of the folder and its bytes are the station's.
// Marked before a byte lands in it, with the task's time for a file system that
// keeps no marks.
std::FILE* NewPartialFile(const std::string& path, const FileTask& task, uint32_t& offset) {
    platform::FoundFile found;
    const int fd = platform::OpenRegularFile(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, found);
    // Something put under the name since it was cleared: the name is taken.
    if (found == platform::FoundFile::kOther) errno = EEXIST;
    std::FILE* file = fd < 0 ? nullptr : platform::StreamOver(fd, "wb");
    if (!file) {
        LOG_MAIN(3, "无法打开文件[%s],请检查文件路径是否可访问:%s", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    MarkPartial(file, task);
    if (!platform::SetOpenFileTimes(file, task.time, task.time)) {
        LOG_MAIN(3, "修改文件时间失败[%s]!:%s", path.c_str(), std::strerror(errno));
        std::fclose(file);
        return nullptr;
    }
    offset = 0;
    return file;
}

}  // namespace

std::FILE* OpenPartialFile(const std::string& path, const FileTask& task, uint32_t& offset) {
    const char* temp = path.c_str();
    platform::FoundFile found;
    struct stat status {};
    // Open for reading too: after the last block the file's CRC32 is taken from
    // this very descriptor, not from whatever the name leads to by then.
    const int fd = platform::OpenRegularFile(path, O_RDWR | O_APPEND | O_NOFOLLOW, found, &status);
    if (fd >= 0) {
        std::FILE* file = platform::StreamOver(fd, "ab");
        if (!file) {
            LOG_MAIN(3, "无法打开文件[%s],请检查文件路径是否可访问!:%s", temp, std::strerror(errno));
            return nullptr;
        }
        if (Continues(file, status, task)) return Continue(file, status, task, offset);
        // Another version's: the new file is one of its own, so it can never carry
        // the other's mark, whatever a power cut leaves.
        std::fclose(file);
    } else if (found == platform::FoundFile::kFailed) {
        const int error = errno;
        if ((error != EACCES && error != EPERM) || !ReplaceableUnwritable(path, task)) {
            LOG_MAIN(3, "无法打开文件[%s],请检查文件路径是否可访问!:%s", temp, std::strerror(error));
            return nullptr;
        }
        LOG_MAIN(1, "待接收文件[%s]不可写入,且不是此文件的部分文件,删除", temp);
    } else if (found == platform::FoundFile::kOther && S_ISDIR(status.st_mode)) {
        // The user's folder, and what it holds, is not the station's to remove.
        LOG_MAIN(3, "向主站发送文件申请报文,待接收文件[%s]的文件目录中，有一个同名子目录，请手工删除该目录", temp);
        return nullptr;
    } else if (found == platform::FoundFile::kOther) {
        // A link (to anywhere, or nowhere), a FIFO, a device: planted, never made here.
        LOG_MAIN(1, "待接收文件[%s]不是普通文件,删除", temp);
    }
    // The name itself goes, never what it may lead to.
    if (found != platform::FoundFile::kNone && !platform::DeleteFileAt(path) && errno != ENOENT) {
        LOG_MAIN(3, "向主站发送文件申请报文,删除旧文件[%s]失败，请手工删除", temp);
        return nullptr;
    }
    return NewPartialFile(path, task, offset);
}

bool IsPartialOf(std::FILE* file, const struct stat& status, const FileTask& task) {
    std::string mark;
    if (platform::GetFileMark(file, kMarkName, mark)) return mark == VersionKey(task) || mark == TaskKey(task);
    return status.st_mtime == task.time;
}

bool MarkPartial(std::FILE* file, const FileTask& task) {
    const std::string mark = VersionKey(task);
    return !mark.empty() && platform::SetFileMark(file, kMarkName, mark);
}

void UnmarkPartial(std::FILE* file) { platform::RemoveFileMark(file, kMarkName); }
