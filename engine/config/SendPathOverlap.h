#pragma once
// The start-up check of the send folders as configured (rules, unexpanded): two
// records that scan the same folder, or one whose folder lies inside another's
// that is scanned with its sub-folders, would send the same files twice. Every
// finding goes to the log at level 3; nothing is changed.
#include <string>
#include <vector>

#include "engine/config/AdvnInfo.h"
#include "engine/config/LinkUserInfo.h"

enum class FolderRelation {
    None,
    Same,          // the two folders are one
    FirstHolds,    // the first folder holds the second and scans its sub-folders
    SecondHolds,   // the second folder holds the first and scans its sub-folders
};

// Compares two send folders. Empty folders are never compared. Trailing '/' do
// not count, and names compare exactly, as Linux names do.
FolderRelation CompareSendFolders(const std::string& first, int firstSubDir, const std::string& second,
                                  int secondSubDir);

// Business types against contacts, business types among themselves and contacts
// among themselves; a business type or contact without a receive folder is
// reported as such and not compared with those of its own kind.
bool CheckSendPathOverlap(const std::vector<CAdvnInfo>& advnTypes, const std::vector<CLinkUserInfo>& contacts);
