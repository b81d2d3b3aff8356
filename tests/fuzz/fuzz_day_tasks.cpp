// Fuzzes the loading of a day task database: any bytes as the day's file, as a
// power cut or a hand edit may leave it. The engine's database loads it and the
// history dialog's read-only reader reads it; both must trust exactly the same
// records (the reader's slots that read back are the loader's RecordIndex values),
// and what the loader trusts must pass the stored-record check. The database works
// in a temporary folder; the log is not opened, so nothing is written for every
// input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/daytasks/DayTaskReader.h"
#include "engine/daytasks/TaskArray.h"
#include "support/TestSupport.h"

namespace {

using testing_support::WriteFile;

// The database's folder, for the whole run.
std::string Folder() {
    static const testing_support::TempDir folder;
    return folder.Path();
}
time_t FixedNow() { return 1700000000; }   // one day for every input

// The path of the day file the database loads.
const std::string& DayFile() {
    static const std::string name = [] {
        TaskArray db(&Folder);
        db.SetClock(&FixedNow);
        if (db.Init(TaskDirRecv) != 0) abort();
        return db.GetFileName();
    }();
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = DayFile();
    WriteFile(file, std::string(reinterpret_cast<const char*>(data), size));

    // The reader first: the loader may write renumbered records back.
    std::set<int> read;
    DayTaskReader reader;
    if (reader.Open(file) == DayTaskReader::kOpened) {
        for (int slot = 0; slot < reader.Count(); ++slot) {
            FileTaskRecord record;
            if (reader.Read(slot, record)) {
                if (TaskArray::StoredRecordFault(record)) __builtin_trap();
                read.insert(slot);
            }
        }
    }

    std::set<int> loaded;
    TaskArray db(&Folder);
    db.SetClock(&FixedNow);
    if (db.Init(TaskDirRecv) == 0) {
        for (int i = 0; i < db.GetSize(); ++i) {
            FileTaskRecord record;
            if (db.GetAt(i, record) != 0) __builtin_trap();
            if (TaskArray::StoredRecordFault(record)) __builtin_trap();
            if (!loaded.insert(record.RecordIndex).second) __builtin_trap();   // one record a slot
        }
    }
    if (read != loaded) __builtin_trap();
    return 0;
}
