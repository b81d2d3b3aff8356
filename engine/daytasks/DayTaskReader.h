#pragma once
// Reading a day task database file from outside the database that owns it:
// another day's file, or today's while the engine goes on writing it. The file is
// opened for reading only, so a reader can neither change it nor keep the
// engine's writes out, and a record counts exactly when the database itself
// would load it (TaskArray::StoredRecordFault).
#include <cstdint>
#include <string>

#include "engine/daytasks/FileTask.h"
#include "platform/RecordFile.h"

class DayTaskReader {
public:
    enum OpenResult {
        kOpened,         // header read; Count() slots to read (0 for a header-only file)
        kMissing,        // no such file
        kOpenFailed,     // something of that name is there but is no regular file or cannot be opened
        kEmpty,          // a file of length 0
        kWrongVersion,   // records of a layout this program does not know
        kUnreadable,     // the header could not be read
    };

    OpenResult Open(const std::string& name);
    // The number of whole record slots the file holds.
    int Count() const { return m_count; }
    // Slot i: true with a record the database would load; false for a slot that
    // cannot be read or holds a damaged record (fault, when given, says which).
    bool Read(int slot, FileTaskRecord& out, const char** fault = nullptr) const;

private:
    platform::RecordFile m_file;
    int m_count = 0;
};
