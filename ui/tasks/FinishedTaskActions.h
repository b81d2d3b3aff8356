#pragma once
// What happens when a task ends: the configured sound for a task in error or
// done, and for a task done the configured interface program, started with a
// one-line record of the task as its only argument.
#include <QString>
#include <cstdint>
#include <map>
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
    // The same for a task already read: the actions run when the task has arrived
    // at done or error since it was last seen, not on each of the reports that
    // follow its end (the last block's percent and speed come after it).
    void Run(const FileTaskRecord& record);
    // Takes the tasks the day databases hold now as seen: a task that had ended
    // before the start does not act again on a late report.
    void Reset();

    // "direction|SrcId|DestID|yyyymmddhhmmss|FileSize|SrcFilePath", and
    // "|LocalPath" for a receive task; fields as they are, nothing escaped.
    static QString InterfaceRecord(const FileTaskRecord& record);

    // The sounds asked for so far; null until the first one is played.
    const QSoundEffect* ErrorSound() const { return m_errorSound.get(); }
    const QSoundEffect* SuccessSound() const { return m_successSound.get(); }

private:
    void Play(std::unique_ptr<QSoundEffect>& sound, const std::string& path);
    void CallInterface(const FileTaskRecord& record);

    // Whether the task has newly ended since its last report; remembers it.
    bool Arrived(const FileTaskRecord& record);

    std::unique_ptr<QSoundEffect> m_errorSound;
    std::unique_ptr<QSoundEffect> m_successSound;
    // Per task (direction, FileIndex) its state when last seen, and its creation
    // time, which tells a task of a later day at the same number from it.
    struct Seen {
        uint8_t state;
        int32_t createTime;
    };
    std::map<std::pair<int, int>, Seen> m_seen;
};
