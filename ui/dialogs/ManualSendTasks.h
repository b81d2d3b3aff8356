#pragma once
// The send tasks that one press of OK in the manual send dialog creates in
// today's send task database: one for each chosen file and recipient, each with
// the file's CRC32, the compression and group-send bits, and one group number
// shared by every group-send task of the press. The engine then sends them as it
// sends the tasks of its folder scan. The checksums are read beforehand, once per
// file and off the window's thread (ManualSendChecksums.h). Every file that is
// not sent goes into the report (ManualSendReport.h) with its reason, which the
// dialog's final box tells.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/ManualSendChecksums.h"
#include "dialogs/ManualSendReport.h"

struct CLinkUserInfo;

class ManualSendTasks {
public:
    // files: full local paths, in the order they are to be handled.
    explicit ManualSendTasks(std::vector<std::string> files);

    // The files whose checksums the tasks need, each once, in the order given.
    // A file refused for every recipient alike (missing, a folder, too large, a
    // path that can never travel) is refused here, and not read.
    std::vector<FileToRead> CheckFiles();
    // The checksums read; a file that could not be read whole, or that changed
    // while or since it was read, is refused.
    void SetChecksums(FileChecksums checksums);

    // Every file not refused, for one contact; type is the business type's name
    // when sending by business type (empty otherwise). False when the whole send
    // must stop: no group number to be had.
    bool AddForContact(const CLinkUserInfo& contact, const std::string& type, bool compress, bool groupSend);

    ManualSendReport& Report() { return m_report; }

private:
    bool Refused(const std::string& path) const { return m_refused.count(path) != 0; }
    void RefuseFile(const std::string& path, SendRefusal why);
    bool CheckFile(const std::string& path);
    bool CheckRead(const std::string& path, const FileChecksum& sum);
    enum class Next { kFile, kStop };
    Next AddFile(const std::string& path, const CLinkUserInfo& contact, const std::string& type, bool compress,
                 bool groupSend);
    bool TakeGroupNumber();

    std::vector<std::string> m_files;
    FileChecksums m_checksums;
    std::set<std::string> m_refused;             // refused for every recipient
    std::set<std::string> m_compressedTooLong;   // refused to those it would go to compressed
    ManualSendReport m_report;
    int m_groupIndex = 0;   // 0 until the first group-send task of the press
};
