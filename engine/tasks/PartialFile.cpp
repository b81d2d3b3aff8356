/*
 * Ties a receive's temporary file to its task: MarkPartial stores the MD5 hex of the task's raw
 * bytes as a named file mark, and IsPartialOf compares a readable mark with that key, falling back
 * to the file time only when no mark is read.
 */
#include "engine/tasks/PartialFile.h"

#include "engine/tasks/Md5.h"
#include "platform/FileMarks.h"

namespace {

constexpr const char* kMarkName = "mirvo.task";

// The task's key: the MD5 of its 473 bytes, as the task databases key it.
std::string MarkOf(const FileTask& task) {
    uint8_t digest[16];
    // A failed hash gives an empty key, on which MarkPartial sets no mark.
    return Md5Buffer(&task, sizeof task, digest) ? Md5Hex(digest, 16) : std::string();
}

}  // namespace

bool IsPartialOf(const std::string& path, const platform::FileInfo& info, const FileTask& task) {
    std::string mark;
    if (platform::GetFileMark(path, kMarkName, mark)) return mark == MarkOf(task);
    return info.mtime == task.time;
}

bool MarkPartial(std::FILE* file, const FileTask& task) {
    const std::string mark = MarkOf(task);
    return !mark.empty() && platform::SetFileMark(file, kMarkName, mark);
}

void UnmarkPartial(const std::string& path) { platform::RemoveFileMark(path, kMarkName); }
