#pragma once
// The private messages the engine and the hub connection post to the main window.
// A payload travels in WindowMessage::payload and belongs to the handler.
#include <cstdint>
#include <string>

#include "engine/daytasks/FileTask.h"
#include "engine/daytasks/TaskStamp.h"
#include "platform/WindowMessage.h"

constexpr uint32_t UM_LOG_LINE = platform::WM_USER + 2;        // payload LogLine
constexpr uint32_t UM_TASK_CHANGED = platform::WM_USER + 4;    // w FileIndex, l direction (1 send, 2 recv);
                                                                // payload TaskStateChange when the state changed
constexpr uint32_t UM_PEER_STATES = platform::WM_USER + 5;     // payload std::vector<StationEntry>, l count
constexpr uint32_t UM_LINK_CLOSED = platform::WM_USER + 6;
constexpr uint32_t UM_CONNECT = platform::WM_USER + 7;
constexpr uint32_t UM_LINK_RESULT = platform::WM_USER + 8;     // w 1 connected, 0 failed
constexpr uint32_t UM_REFRESH_COUNTS = platform::WM_USER + 9;
constexpr uint32_t UM_NEW_VERSION = platform::WM_USER + 10;
constexpr uint32_t UM_HUB_NOTICE = platform::WM_USER + 14;     // payload std::string: the notice's local path
constexpr uint32_t UM_NOTICE_CLOSED = platform::WM_USER + 15;
constexpr uint32_t UM_REFRESH_LIST = platform::WM_USER + 16;
// The outcomes of the window's commands, carried out on the command thread:
constexpr uint32_t UM_TASK_WARNING = platform::WM_USER + 17;      // payload std::string: the text of a box
                                                                   // captioned "提示" with the warning icon
constexpr uint32_t UM_TASK_ROW_GONE = platform::WM_USER + 18;     // w FileIndex, l the mailbox the command was
                                                                   // given in: the task's row leaves the list
constexpr uint32_t UM_RESOURCE_QUERY = platform::WM_USER + 19;    // w 1 sent, 0 failed: the query of the
                                                                   // hub's resources

// The payload of UM_LOG_LINE. The time, the level name and the text travel apart,
// so the log pane never has to cut a line at byte offsets (UTF-8 level names are
// not two bytes a character).
struct LogLine {
    std::string time;    // "%Y-%m-%d %H:%M:%S"
    std::string level;   // the level's name
    std::string text;
};

// The payload of UM_TASK_CHANGED posted for a change of a task's state: the task
// as that change left it, with its stamp. The window reads the message when it
// comes to it, by which time the task may have changed again (a restart, a second
// end); what it does for an end it takes from here, so every arrival at an end is
// told apart however late it is read.
struct TaskStateChange {
    TaskStamp stamp;
    FileTaskRecord record;
};
