/*
 * Implements the text accessors of FileTask and FileTaskRecord over the platform's hub-field
 * codec, along with byte-level checks on the packed structs. Plain text is encoded into a field or
 * decoded out of it as it is. Path fields are also converted between local form and wire form on
 * the way in and on the way out. The comparison and the termination checks look only at raw bytes.
 */
#include "engine/daytasks/FileTask.h"

#include <cstring>
#include <ctime>

#include "engine/Utils.h"
#include "platform/TextCodec.h"

namespace {

bool SetText(char* field, size_t size, const std::string& utf8) {
    return platform::EncodeHubField(utf8, field, size);
}

bool SetPath(char* field, size_t size, const std::string& localPath) {
    return platform::EncodeHubField(platform::WirePathFromLocal(localPath), field, size);
}

// Decoding is lenient, so a field with undecodable bytes still yields text rather than failing.
std::string GetText(const char* field, size_t size) { return platform::DecodeHubFieldLenient(field, size); }

std::string GetPath(const char* field, size_t size) {
    return platform::LocalPathFromWire(platform::DecodeHubFieldLenient(field, size));
}

// Searches only within the field's size: true when a zero byte lies anywhere in it, so a C-string
// read stops inside the field.
bool Terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

}  // namespace

bool FileTask::SetSrcId(const std::string& id) { return SetText(SrcId, sizeof SrcId, id); }
bool FileTask::SetDestId(const std::string& id) { return SetText(DestID, sizeof DestID, id); }
bool FileTask::SetSrcFilePath(const std::string& localPath) {
    return SetPath(SrcFilePath, sizeof SrcFilePath, localPath);
}
bool FileTask::SetSubDir(const std::string& localSubDir) { return SetPath(SubDir, sizeof SubDir, localSubDir); }
bool FileTask::SetType(const std::string& name) { return SetText(type, sizeof type, name); }

std::string FileTask::GetSrcId() const { return GetText(SrcId, sizeof SrcId); }
std::string FileTask::GetDestId() const { return GetText(DestID, sizeof DestID); }
std::string FileTask::GetSrcFilePath() const { return GetPath(SrcFilePath, sizeof SrcFilePath); }
std::string FileTask::GetSourcePath() const {
    const std::string path = GetSrcFilePath();
    // Only a task carrying kOptionCompressed has its suffix trimmed; the path of any other task
    // comes back whole.
    return (Options & kOptionCompressed) ? TrimSuffix(path, ".bz2", 1) : path;
}
std::string FileTask::GetSubDir() const { return GetPath(SubDir, sizeof SubDir); }
std::string FileTask::GetType() const { return GetText(type, sizeof type); }

FileTaskRecord::FileTaskRecord() {
    // The other fields keep their zero initialisers; StateTime and CreateTime get the same second,
    // narrowed to int32.
    FileTask.Date = TodayYmd();
    StateTime = CreateTime = static_cast<int32_t>(::time(nullptr));
}

// The local path is never sent, so it is kept in local form; only the code page
// is converted.
bool FileTaskRecord::SetLocalPath(const std::string& localPath) {
    // SetText rather than SetPath: no wire-form path conversion is made here.
    return SetText(LocalPath, sizeof LocalPath, localPath);
}
std::string FileTaskRecord::GetLocalPath() const { return GetText(LocalPath, sizeof LocalPath); }

std::string FileTaskRecord::GetShownPath() const {
    // Any Direction other than TaskDirRecv is treated as a send and shows the source path.
    return Direction == TaskDirRecv ? GetLocalPath() : FileTask.GetSrcFilePath();
}

int SameFileTask(const FileTask* a, const FileTask* b) {
    // All 473 bytes are compared, including any bytes after a text field's terminator, so two
    // tasks with equal text but different leftover bytes compare unequal.
    return std::memcmp(a, b, sizeof(FileTask)) == 0 ? 1 : 0;
}

bool TaskTextTerminated(const FileTask& task) {
    return Terminated(task.SrcId, sizeof task.SrcId) && Terminated(task.DestID, sizeof task.DestID) &&
           Terminated(task.SrcFilePath, sizeof task.SrcFilePath) && Terminated(task.SubDir, sizeof task.SubDir) &&
           Terminated(task.type, sizeof task.type);
}

bool RecordTextTerminated(const FileTaskRecord& record) {
    return TaskTextTerminated(record.FileTask) && Terminated(record.LocalPath, sizeof record.LocalPath);
}

// Only the first five bytes are checked, so "#HUB#" followed by anything also counts as the hub.
bool DestIsHub(const FileTask& task) { return std::strncmp(task.DestID, "#HUB#", 5) == 0; }
