/*
 * Test subclasses of the task commands that add hooks to the engine part. SeamedCommands hands its
 * afterRead action and CRC calculator to each SeamedTaskCommands it creates. That object runs the
 * action after every task read and returns the calculator given.
 */
#include "support/CommandSeams.h"

#include "frame/MainFrame.h"
#include "frame/StateNames.h"

namespace uitest {

SeamedTaskCommands::SeamedTaskCommands(int mailbox, std::vector<int> tasks, AfterRead afterRead, FileCrc32* crc)
    : UserTaskCommands(mailbox, std::move(tasks), &TaskStateName), m_afterRead(std::move(afterRead)), m_crc(crc) {}

int SeamedTaskCommands::ReadTask(TaskArray& db, int fileIndex, FileTaskRecord& record, TaskStamp& stamp) {
    // The action runs after the base read, whatever its result, and that result is still returned.
    const int result = UserTaskCommands::ReadTask(db, fileIndex, record, stamp);
    if (m_afterRead) m_afterRead(db, fileIndex);
    return result;
}

FileCrc32* SeamedTaskCommands::CrcCalculator() { return m_crc; }

SeamedCommands::SeamedCommands(CMainFrame& frame, SeamedTaskCommands::AfterRead afterRead, FileCrc32* crc)
    : SeamedCommands(frame, frame.CurView(), std::move(afterRead), crc) {}

SeamedCommands::SeamedCommands(CMainFrame& frame, int mailbox, SeamedTaskCommands::AfterRead afterRead,
                               FileCrc32* crc)
    : CTaskCommands(&frame, frame.View(), mailbox, frame.Commands()), m_afterRead(std::move(afterRead)), m_crc(crc) {}

std::shared_ptr<UserTaskCommands> SeamedCommands::EnginePart(int mailbox, std::vector<int> tasks) {
    return std::make_shared<SeamedTaskCommands>(mailbox, std::move(tasks), m_afterRead, m_crc);
}

}  // namespace uitest
