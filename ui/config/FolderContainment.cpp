#include "config/FolderContainment.h"

namespace {

// The folder ending in exactly one "/" ("/" for the root).
std::string WithSlash(const std::string& folder) {
    size_t end = folder.size();
    while (end > 1 && folder[end - 1] == '/') --end;
    std::string path = folder.substr(0, end);
    return path == "/" ? path : path + "/";
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

FolderClash CheckFolderClash(const std::string& self, int selfSubDir, const std::string& other, int otherSubDir,
                             const ClashForm& form) {
    if (self.empty() || other.empty()) return FolderClash::None;
    const std::string x = WithSlash(self);
    const std::string y = WithSlash(other);
    const bool nested = x.size() <= y.size() ? StartsWith(y, x) : StartsWith(x, y);
    if (!nested) return FolderClash::None;
    const bool equal = x == y;
    if (selfSubDir && (x.size() < y.size() || (equal && form.thisHoldsEqual))) return FolderClash::ThisHolds;
    if (otherSubDir && !(form.otherHoldsOnlyFlat && selfSubDir) &&
        (y.size() < x.size() || (equal && form.otherHoldsEqual)))
        return FolderClash::OtherHolds;
    return equal ? FolderClash::Same : FolderClash::None;
}
