#include "platform/FileMarks.h"

#include <sys/xattr.h>

#include <cerrno>

namespace platform {

namespace {
// Unprivileged programs may only use the user namespace of attributes.
std::string AttributeName(const std::string& name) { return "user." + name; }
}  // namespace

bool SetFileMark(std::FILE* file, const std::string& name, const std::string& value) {
    return file && ::fsetxattr(fileno(file), AttributeName(name).c_str(), value.data(), value.size(), 0) == 0;
}

bool GetFileMark(std::FILE* file, const std::string& name, std::string& value) {
    value.clear();
    if (!file) return false;
    const std::string attribute = AttributeName(name);
    char buffer[256];
    // A mark longer than the buffer (ERANGE) is longer than any we set: none of ours.
    const ssize_t n = ::fgetxattr(fileno(file), attribute.c_str(), buffer, sizeof buffer);
    if (n < 0) return false;
    value.assign(buffer, static_cast<size_t>(n));
    return true;
}

bool RemoveFileMark(std::FILE* file, const std::string& name) {
    return file && (::fremovexattr(fileno(file), AttributeName(name).c_str()) == 0 || errno == ENODATA);
}

}  // namespace platform
