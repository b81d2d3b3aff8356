// Reading a day task database file from outside: the records the database itself
// would load, damaged ones skipped, and the file neither changed nor held while
// the database goes on writing it.
#include <sys/stat.h>
#include <unistd.h>

#include "engine/daytasks/DayTaskReader.h"
#include "platform/FileSystem.h"
#include "tests/engine/daytasks/TaskArrayFixture.h"

using namespace task_test;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

std::vector<FileTaskRecord> ReadAll(const std::string& name, std::vector<std::string>* faults = nullptr) {
    DayTaskReader reader;
    EXPECT_EQ(reader.Open(name), DayTaskReader::kOpened);
    std::vector<FileTaskRecord> out;
    for (int i = 0; i < reader.Count(); ++i) {
        FileTaskRecord r;
        const char* fault = nullptr;
        if (reader.Read(i, r, &fault)) out.push_back(r);
        else if (faults) faults->push_back(fault ? fault : "");
    }
    return out;
}

}  // namespace

TEST_F(TaskArrayTest, ReaderSkipsWhatTheDatabaseSkipsAndChangesNothing) {
    const std::string name = TodayFile(TaskDirSend);
    {
        auto db = Open(TaskDirSend);
        for (int i = 0; i < 4; ++i) {
            FileTaskRecord t = MakeTask(i);
            ASSERT_EQ(db->AddTask(t), 0);
        }
    }
    // Slot 1: a state no task has; slot 2: a station id without its terminator.
    std::string data = ReadFile(name);
    data[8 + 1 * 652 + 482] = 9;
    std::memset(&data[8 + 2 * 652], 'A', 64);
    WriteFile(name, data);
    ::chmod(name.c_str(), 0444);   // a file the reader could only open for reading

    std::vector<std::string> faults;
    const auto read = ReadAll(name, &faults);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].FileTask.GetSrcFilePath(), "/发送/报表0.txt");
    EXPECT_EQ(read[1].FileTask.GetSrcFilePath(), "/发送/报表3.txt");
    EXPECT_EQ(read[1].RecordIndex, 3);
    EXPECT_EQ(faults, std::vector<std::string>({"任务状态无效", "文件任务中文本字段缺少结束符!"}));
    EXPECT_EQ(ReadFile(name), data);

    // The database loads the same two.
    ::chmod(name.c_str(), 0644);
    auto db = Open(TaskDirSend);
    EXPECT_EQ(db->GetSize(), 2);
}

TEST_F(TaskArrayTest, ReaderTellsMissingEmptyHeaderOnlyAndForeignFilesApart) {
    DayTaskReader reader;
    EXPECT_EQ(reader.Open(home.ProgramDir() + "/send19990101"), DayTaskReader::kMissing);
    EXPECT_EQ(reader.Open(""), DayTaskReader::kMissing);
    EXPECT_EQ(reader.Open(home.ProgramDir() + "/nofolder/send19990101"), DayTaskReader::kMissing);
    // A name that is there but cannot be opened (a link to itself; as root, no
    // file mode keeps the reader out) is not a missing file.
    const std::string loop = home.ProgramDir() + "/send19990102";
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    EXPECT_EQ(reader.Open(loop), DayTaskReader::kOpenFailed);

    const std::string name = home.ProgramDir() + "/recv20240102";
    WriteFile(name, "");
    EXPECT_EQ(reader.Open(name), DayTaskReader::kEmpty);

    const int32_t header[2] = {TaskArray::kVersion, 1};
    WriteFile(name, Bytes(header, 8) + std::string(100, '\0'));   // a header and a partial record
    EXPECT_EQ(reader.Open(name), DayTaskReader::kOpened);
    EXPECT_EQ(reader.Count(), 0);

    const int32_t other[2] = {20080101, 1};
    WriteFile(name, Bytes(other, 8) + std::string(652, '\0'));
    EXPECT_EQ(reader.Open(name), DayTaskReader::kWrongVersion);
    WriteFile(name, Bytes(other, 8));   // no record: the version does not matter
    EXPECT_EQ(reader.Open(name), DayTaskReader::kOpened);
}

// The reader keeps today's file open while the database adds and updates tasks.
TEST_F(TaskArrayTest, ReaderHoldsNothingAgainstTheDatabase) {
    auto db = Open(TaskDirSend);
    FileTaskRecord first = MakeTask(1);
    ASSERT_EQ(db->AddTask(first), 0);
    DayTaskReader reader;
    ASSERT_EQ(reader.Open(TodayFile(TaskDirSend)), DayTaskReader::kOpened);
    FileTaskRecord second = MakeTask(2);
    ASSERT_EQ(db->AddTask(second), 0);
    ASSERT_EQ(db->SetTaskState(first.FileIndex, TaskDone), 0);
    FileTaskRecord r;
    ASSERT_TRUE(reader.Read(0, r));
    EXPECT_EQ(r.State, TaskDone);
    EXPECT_FALSE(reader.Read(1, r));   // beyond the count taken at opening
    EXPECT_EQ(ReadAll(TodayFile(TaskDirSend)).size(), 2u);
}
