#pragma once
// What happens when a task ends: the configured sound for a task in error or
// done, and for a task done the configured interface program, started with a
// one-line record of the task as its only argument.
#include <QString>
#include <memory>
#include <string>

struct FileTaskRecord;
class QSoundEffect;

class CFinishedTaskActions {
public:
    CFinishedTaskActions();
    ~CFinishedTaskActions();
    CFinishedTaskActions(const CFinishedTaskActions&) = delete;
    CFinishedTaskActions& operator=(const CFinishedTaskActions&) = delete;

    // Reads the task from its day database (direction 1 send, 2 receive) and acts
    // on it; -1 when it cannot be read, else 0.
    int TaskFinishedActions(int fileIndex, int direction);
    // The same for a task already read.
    void Run(const FileTaskRecord& record);

    // "direction|SrcId|DestID|yyyymmddhhmmss|FileSize|SrcFilePath", and
    // "|LocalPath" for a receive task; fields as they are, nothing escaped.
    static QString InterfaceRecord(const FileTaskRecord& record);

    // The sounds asked for so far; null until the first one is played.
    const QSoundEffect* ErrorSound() const { return m_errorSound.get(); }
    const QSoundEffect* SuccessSound() const { return m_successSound.get(); }

private:
    void Play(std::unique_ptr<QSoundEffect>& sound, const std::string& path);
    void CallInterface(const FileTaskRecord& record);

    std::unique_ptr<QSoundEffect> m_errorSound;
    std::unique_ptr<QSoundEffect> m_successSound;
};
