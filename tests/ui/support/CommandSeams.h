#pragma once
// The task list's commands as the window runs them, with an engine part that a
// test holds where the threads meet: an action run right after each read of a
// task (on the command thread), and the restart's CRC32 calculator.
#include <functional>
#include <memory>
#include <vector>

#include "engine/taskchanges/UserTaskCommands.h"
#include "tasks/TaskCommands.h"

class CMainFrame;
class FileCrc32;

namespace uitest {

class SeamedTaskCommands : public UserTaskCommands {
public:
    using AfterRead = std::function<void(TaskArray& db, int fileIndex)>;
    // afterRead may be empty; crc null: the restart's own calculator.
    SeamedTaskCommands(int mailbox, std::vector<int> tasks, AfterRead afterRead, FileCrc32* crc);

protected:
    int ReadTask(TaskArray& db, int fileIndex, FileTaskRecord& record, TaskStamp& stamp) override;
    FileCrc32* CrcCalculator() override;

private:
    AfterRead m_afterRead;
    FileCrc32* m_crc;
};

class SeamedCommands : public CTaskCommands {
public:
    // The commands of the frame's shown mailbox, or of the mailbox given.
    SeamedCommands(CMainFrame& frame, SeamedTaskCommands::AfterRead afterRead, FileCrc32* crc = nullptr);
    SeamedCommands(CMainFrame& frame, int mailbox, SeamedTaskCommands::AfterRead afterRead, FileCrc32* crc = nullptr);

protected:
    std::shared_ptr<UserTaskCommands> EnginePart(int mailbox, std::vector<int> tasks) override;

private:
    SeamedTaskCommands::AfterRead m_afterRead;
    FileCrc32* m_crc;
};

}  // namespace uitest
