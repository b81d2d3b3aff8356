#pragma once
// What one reader saw of a task's state: the task, its state and the number of
// the database's change that gave it that state. Every change of a task's state
// takes a new number (kept in memory only; the record on disk does not carry it),
// so a task stopped and started again is back in its old state under a new
// number, and a decision made from an earlier copy no longer matches.
//
// Only a day task database hands stamps out (with the copy it reads) and only it
// compares them (TaskArray::SetTaskStateFrom); the empty stamp matches nothing.
#include <cstdint>

class TaskArray;

class TaskStamp {
public:
    TaskStamp() = default;

    int FileIndex() const { return m_fileIndex; }
    int State() const { return m_state; }
    uint64_t Change() const { return m_change; }
    bool Empty() const { return m_change == 0; }

    bool operator==(const TaskStamp&) const = default;

private:
    friend class TaskArray;
    TaskStamp(const TaskArray* db, int32_t fileIndex, uint8_t state, uint64_t change)
        : m_db(db), m_fileIndex(fileIndex), m_state(state), m_change(change) {}

    const TaskArray* m_db = nullptr;   // the database the stamp belongs to
    int32_t m_fileIndex = -1;
    uint8_t m_state = 0;
    uint64_t m_change = 0;             // 0: no change seen
};
