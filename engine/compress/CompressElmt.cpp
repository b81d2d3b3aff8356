/*
 * Creates blank jobs and supplies the equality tests the queue uses to find a job by its paths or
 * by its task.
 */
#include "engine/compress/CompressElmt.h"

#include <cstring>
#include <ctime>

namespace {
template <size_t N>
bool SameText(const char (&a)[N], const char (&b)[N]) {
    // N is the fields' array size, so the comparison stops at the array end even when no
    // terminator is present.
    return std::strncmp(a, b, N) == 0;
}
}  // namespace

CCompressElmt::CCompressElmt() : m_lastChange(static_cast<int32_t>(::time(nullptr))) {
    std::memset(static_cast<void*>(&m_task), 0, sizeof m_task);
}

bool CCompressElmt::HasSamePaths(const CCompressElmt& a, const CCompressElmt& b) {
    return a.m_sInputPath == b.m_sInputPath && a.m_sOutputPath == b.m_sOutputPath;
}

bool SameCompressTask(const FileTask& a, const FileTask& b, bool ignoreDestId) {
    return a.Crc32 == b.Crc32 && a.Length == b.Length && a.time == b.time && a.Flag == b.Flag &&
           a.Date == b.Date && SameText(a.SrcFilePath, b.SrcFilePath) && SameText(a.SrcId, b.SrcId) &&
           SameText(a.SubDir, b.SubDir) && SameText(a.type, b.type) &&
           (ignoreDestId || SameText(a.DestID, b.DestID));
}
