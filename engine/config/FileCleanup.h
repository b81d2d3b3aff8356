#pragma once
// Clean-up of files the system leaves behind: expired day logs and day task
// databases, and the ".ok" flags in the hub folder.
#include <ctime>
#include <string>

#include "engine/config/FolderLayout.h"

// Days of logs to keep; outside this range the clean-up refuses to run.
constexpr int kMinSaveLogDay = 7;
constexpr int kMaxSaveLogDay = 365;

// A name the day task databases take in the program folder: "send" or "recv",
// eight digits, and for a backup ".bak" and six digits, with "-" and a counter
// for a further backup within the same second (send20240131,
// recv20240131.bak143005, recv20240131.bak143005-1). prefix is "send" or "recv".
bool IsTaskDatabaseName(const std::string& name, const std::string& prefix);

// When isDealLog is set and saveLogDay is 7..365: deletes every file of the "log"
// folder, then every receive and send task database of the program folder, whose
// age in whole days (rounded towards zero) is greater than saveLogDay. Other files
// of the program folder are never touched. False when the clean-up did not run.
bool DeleteExpiredLogs(const FolderLayout& layout, int isDealLog, int saveLogDay, time_t now);

// Deletes every "*.ok" file (suffix in any case) directly in the hub folder,
// creating the folder when missing. Returns true.
bool DeleteHubTempFiles(const FolderLayout& layout);
