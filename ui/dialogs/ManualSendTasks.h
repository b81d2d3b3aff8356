#pragma once
// The send tasks that one press of OK in the manual send dialog creates in
// today's send task database: one for each chosen file and recipient, each with
// the file's CRC32, the compression and group-send bits, and one group number
// shared by every group-send task of the press. The engine then sends them as it
// sends the tasks of its folder scan. The checksums are read beforehand, once per
// file and off the window's thread (ManualSendChecksums.h).
#include <string>
#include <utility>
#include <vector>

#include "dialogs/ManualSendChecksums.h"

struct CLinkUserInfo;
class QWidget;

class ManualSendTasks {
public:
    // files: full local paths, in the order they are to be handled. Boxes about a
    // path go to boxParent.
    ManualSendTasks(QWidget* boxParent, std::vector<std::string> files);

    // The files whose checksums the tasks need, each once, in the order given:
    // those that exist, are no folder and are not too large to send.
    std::vector<FileToRead> FilesToRead() const;
    // The checksums read; a file without one fails as one that cannot be read.
    void SetChecksums(FileChecksums checksums) { m_checksums = std::move(checksums); }

    // Every file for one contact; type is the business type's name when sending
    // by business type (empty otherwise). False when the whole send must stop: a
    // path that cannot travel, or no group number to be had.
    bool AddForContact(const CLinkUserInfo& contact, const std::string& type, bool compress, bool groupSend);

    // A recipient or file failed (the final message tells of it).
    void MarkFailed() { m_allSucceeded = false; }
    bool AllSucceeded() const { return m_allSucceeded; }

private:
    enum class Next { kFile, kStop };
    Next AddFile(const std::string& path, const CLinkUserInfo& contact, const std::string& type, bool compress,
                 bool groupSend);
    // False (after its box or log line) when the path may not travel.
    bool PathFits(const std::string& path, unsigned options);
    bool TakeGroupNumber();

    QWidget* m_boxParent;
    std::vector<std::string> m_files;
    FileChecksums m_checksums;
    bool m_allSucceeded = true;
    int m_groupIndex = 0;   // 0 until the first group-send task of the press
};
