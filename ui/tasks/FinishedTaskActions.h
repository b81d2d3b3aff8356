#pragma once
// What happens when a task ends: the configured sound for a task in error or
// done, and for a task done the configured interface program, started with a
// one-line record of the task as its only argument.
//
// The actions run for the change of state a UM_TASK_CHANGED message reports, on
// the task as that change left it (TaskStateChange), not on the task as it is
// when the window reads the message: a restart's reports read after its second
// end are each the change they were, and every arrival at an end acts exactly
// once.
#include <QString>
#include <memory>
#include <string>

struct FileTaskRecord;
struct TaskStateChange;
class QSoundEffect;

class CFinishedTaskActions {
public:
    CFinishedTaskActions();
    ~CFinishedTaskActions();
    CFinishedTaskActions(const CFinishedTaskActions&) = delete;
    CFinishedTaskActions& operator=(const CFinishedTaskActions&) = delete;

    // Acts on one change of a task's state: the change that took the task to done
    // or error sets its actions off; any other changes nothing.
    void TaskFinishedActions(const TaskStateChange& change);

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
