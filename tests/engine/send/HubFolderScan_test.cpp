// The hub folder: flagged files become hidden tasks for "#HUB#" every 20 seconds,
// with its sub-folders only in the running mode that asks for them.
#include "tests/engine/send/ScanFixture.h"

using namespace scan_test;

namespace {

// Adds only Hub(), the hub folder's path from the context's layout, which every test here builds
// its files under.
class HubFolderScanTest : public ScanTest {
protected:
    std::string Hub() const { return context.Layout().HubDir(); }
};

}  // namespace

// Each round uses its own file names (suffix 0 for the flat round, 1 for the tree round), so the
// flat round's files cannot be counted as the tree round's tasks. In the flat round only the top
// file becomes a task, with Hidden 1; in the tree round both files do, each with Hidden 0.
TEST_F(HubFolderScanTest, FlaggedFilesGoToTheHubAndSubFoldersOnlyInTheTreeMode) {
    for (int tree : {0, 1}) {
        SCOPED_TRACE(tree ? "tree" : "flat");
        context.m_config.IsQuendaMode = tree;
        const std::string n = std::to_string(tree);
        const std::string top = Write(Hub() + "/notice" + n + ".txt", "to the hub");
        const std::string below = Write(Hub() + "/sub/deep" + n + ".txt");
        const size_t before = Tasks().size();
        Flag(top);
        Flag(below);

        // Setting the last hub scan to 0 makes more than twenty seconds look passed, so this
        // driver pass scans the hub whatever the fixed clock says.
        context.m_lastHubScan = 0;
        context.ScanAllSendFolders();

        auto tasks = Tasks();
        // The database keeps the flat round's task, so the count taken before this round is cut
        // off the front.
        tasks.erase(tasks.begin(), tasks.begin() + static_cast<long>(before));
        ASSERT_EQ(tasks.size(), tree ? 2u : 1u);
        const FileTaskRecord& r = tasks[0];
        EXPECT_EQ(r.FileTask.GetSrcFilePath(), top);
        EXPECT_EQ(r.FileTask.GetDestId(), "#HUB#");
        EXPECT_EQ(r.FileTask.GetSrcId(), "k0001");
        EXPECT_EQ(Text(r.FileTask.SubDir, 128), "");
        // 10 is the byte length of "to the hub". The checksum and options are expected to stay 0
        // for a hub task.
        EXPECT_EQ(r.FileTask.Length, 10u);
        EXPECT_EQ(r.FileTask.Crc32, 0u);
        EXPECT_EQ(uint32_t{r.FileTask.Options}, 0u);
        EXPECT_EQ(r.FileTask.Date, 20240315);
        EXPECT_EQ(r.Hidden, tree ? 0 : 1);
        EXPECT_FALSE(Exists(top + ".ok"));
        // In the flat round the file in "sub" is never looked at, so its flag is still there.
        EXPECT_EQ(Exists(below + ".ok"), !tree);
        if (tree) {
            EXPECT_EQ(tasks[1].FileTask.GetSrcFilePath(), below);
            EXPECT_EQ(tasks[1].Hidden, 0);
        }
        // Removes the flat round's leftover flag on deep0.txt; otherwise the tree round would also
        // find it in "sub" and make three tasks.
        platform::DeleteFileAt(below + ".ok");
    }
}

// The first pass records the start time as the last hub scan. At exactly +20 s nothing is scanned,
// because more than twenty seconds must pass. At +21 s the flagged file becomes a task and the
// time is recorded again.
TEST_F(HubFolderScanTest, TheHubFolderIsScannedWhenMoreThanTwentySecondsHavePassed) {
    const time_t start = g_now;
    context.ScanAllSendFolders();
    EXPECT_EQ(context.m_lastHubScan, start);

    const std::string file = Write(Hub() + "/a.txt");
    Flag(file);
    g_now = start + 20;
    context.ScanAllSendFolders();
    EXPECT_TRUE(Tasks().empty());
    g_now = start + 21;
    context.ScanAllSendFolders();
    EXPECT_EQ(TaskPaths(), std::vector<std::string>{file});
    EXPECT_EQ(context.m_lastHubScan, start + 21);
}

TEST_F(HubFolderScanTest, ARefusedFlagDoesNotHoldBackTheOthers) {
    // Name order: the folder's flag, the long name's flag, then the good file's.
    platform::CreateDirectories(Hub() + "/a-folder");
    const std::string folderFlag = Write(Hub() + "/a-folder.ok", "");
    // The path is Hub + "/" + "b" + (128 - Hub length - 2) x's, so exactly 128 characters long.
    const std::string longName = Write(Hub() + "/b" + std::string(128 - Hub().size() - 2, 'x'));
    Flag(longName);
    const std::string good = Write(Hub() + "/c.txt");
    Flag(good);
    const std::string upper = Write(Hub() + "/d.txt");
    // A flag spelled ".Ok" is still accepted, and it is deleted once the task is made.
    const std::string upperFlag = Write(upper + ".Ok", "");
    Write(Hub() + "/orphan.txt.ok", "");

    context.ScanHubFolder();

    // The folder's flag, the long name and the orphan flag are each logged and skipped. The scan
    // still goes on to c.txt and d.txt, in name order.
    EXPECT_EQ(TaskPaths(), (std::vector<std::string>{good, upper}));
    EXPECT_TRUE(log.Contains("[" + Hub() + "/a-folder]是一个目录"));
    EXPECT_TRUE(log.Contains("文件名[" + longName + "]长度超过[128]位"));
    EXPECT_TRUE(log.Contains("文件[" + Hub() + "/orphan.txt]的OK标志存在，但是源文件不存在"));
    EXPECT_TRUE(Exists(folderFlag));
    EXPECT_TRUE(Exists(longName + ".ok"));
    EXPECT_FALSE(Exists(upperFlag));
}
