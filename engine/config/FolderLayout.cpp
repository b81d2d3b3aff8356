/*
 * Derives the parent folder once from the program folder; every sibling path is built from that
 * parent.
 */
#include "engine/config/FolderLayout.h"

#include "engine/Utils.h"
#include "platform/FileSystem.h"

FolderLayout::FolderLayout(const std::string& programDir) : m_programDir(programDir) {
    while (m_programDir.size() > 1 && m_programDir.back() == '/') m_programDir.pop_back();
    m_parentDir = ExtractFileDir(m_programDir);
}

FolderLayout FolderLayout::Current() { return FolderLayout(platform::GetProgramDir()); }

bool FolderLayout::CreateLogAndCfgDirs() const {
    bool log = MakeDirs(LogDir()) == 0;
    // Both folders are attempted even when the first one fails.
    bool cfg = MakeDirs(CfgDir()) == 0;
    return log && cfg;
}
