// The task list's rows: the cells' formats, the state names and pictures, newest
// first, and rows found, updated and removed by FileIndex wherever they stand.
#include <gtest/gtest.h>

#include <QIcon>
#include <QTableView>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>

#include "support/TaskFixture.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "tasks/RowOrder.h"
#include "tasks/TaskListModel.h"

using namespace uitest;

// The pictures are resources of the ui library, registered by hand.
static void InitPictures() { Q_INIT_RESOURCE(mirvo); }

namespace {

// The file times below read in China's time zone.
class TaskListModelTest : public ::testing::Test {
protected:
    // The fixture sets TZ to CST-8 before the body calls tzset, so the C library rereads the zone
    // and every file time in these tests renders as UTC+8 whatever the machine's own zone is.
    TaskListModelTest() : m_tz("TZ", "CST-8") { tzset(); }
    ~TaskListModelTest() override { tzset(); }

    // The record is taken by value, so one base record can be given several FileIndex values. The
    // row is built with the record's own Direction, so flipping Direction on the record turns it
    // into a receive row.
    static TaskRow Row(int fileIndex, FileTaskRecord record) {
        record.FileIndex = fileIndex;
        return TaskRow::FromRecord(record, record.Direction);
    }

private:
    testing_support::ScopedEnv m_tz;
};

// Reads one row's texts through CellText in column order, so checks can index by column: 0 name, 1
// size, 2 progress, 3 speed, 4 time, 5 path, 6 type, 7 state, as the titles checked below confirm.
QStringList Cells(const CTaskListModel& model, int row) {
    QStringList cells;
    for (int column = 0; column < CTaskListModel::kColumnCount; ++column) cells << model.CellText(row, column);
    return cells;
}

}  // namespace

TEST_F(TaskListModelTest, CellsShowTheTaskAsTheListFormatsIt) {
    // Each case sets only state, percent, speed, compression state and direction, and gives the
    // progress, speed and state texts expected. The other columns depend on the direction alone.
    struct Case {
        const char* what;
        int state;
        int percent;
        int speed;
        int compressState;
        int direction;
        const char* progress;
        const char* speedText;
        const char* stateText;
    } cases[] = {
        {"1000 B/s is still bytes", TaskTransferring, 40, 1000, 0, TaskDirSend, "40%", "1000 B/s", "传输中"},
        {"1500 B/s is 1.50 KB/s", TaskTransferring, 41, 1500, 0, TaskDirSend, "41%", "1.50 KB/s", "传输中"},
        {"speed only while transferring", TaskAtHub, 100, 1500, 0, TaskDirSend, "100%", " ", "在主站,等待对方接收"},
        {"negative progress is blank", TaskWaiting, -1, 0, 0, TaskDirSend, " ", " ", "等待"},
        {"no state is blank", TaskNone, 0, 0, 0, TaskDirSend, "0%", " ", " "},
        {"compressing send", TaskWaiting, 0, 0, 2, TaskDirSend, "0%", " ", "未发送，正压缩"},
        {"decompressing receive", TaskTransferring, 100, 2, 2, TaskDirRecv, "100%", "2 B/s", "已接收，正解压缩"},
        {"compression done", TaskDone, 100, 0, 4, TaskDirRecv, "100%", " ", "完成"},
        {"error", TaskError, 3, 0, 0, TaskDirRecv, "3%", " ", "错误"},
        {"stopped", TaskStopped, 3, 0, 0, TaskDirSend, "3%", " ", "停止"},
    };
    CTaskListModel model;
    for (const Case& c : cases) {
        // The name cell is the part of the path after its last slash with a leading space, and the
        // path cell is the part before that slash. For the send record that gives " 报表.txt" and
        // "/data/out/日报".
        FileTaskRecord r = c.direction == TaskDirSend ? SendRecord("B2", "/data/out/日报/报表.txt", 123456)
                                                      : RecvRecord("B2", "/data/in/b2/收到.txt", 123456);
        r.State = static_cast<uint8_t>(c.state);
        r.Percent = c.percent;
        r.TransSpeed = c.speed;
        r.CompressState = static_cast<uint8_t>(c.compressState);
        // Only sends get a type, so the receive rows expect an empty type column.
        r.FileTask.SetType(c.direction == TaskDirSend ? "日报" : "");
        // Reset replaces every row, so each case reads row 0 only.
        model.Reset({Row(7, r)});
        const QStringList cells = Cells(model, 0);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cells[2], QString::fromUtf8(c.progress));
        EXPECT_EQ(cells[3], QString::fromUtf8(c.speedText));
        EXPECT_EQ(cells[7], QString::fromUtf8(c.stateText));
        EXPECT_EQ(cells[1], QStringLiteral("123456"));
        EXPECT_EQ(cells[4], QStringLiteral("2023-11-15 06:13"));   // 1700000000 in UTC+8
        if (c.direction == TaskDirSend) {
            EXPECT_EQ(cells[0], QStringLiteral(" 报表.txt"));
            EXPECT_EQ(cells[5], QStringLiteral("/data/out/日报"));
            EXPECT_EQ(cells[6], QStringLiteral("日报"));
        } else {
            EXPECT_EQ(cells[0], QStringLiteral(" 收到.txt"));
            EXPECT_EQ(cells[5], QStringLiteral("/data/in/b2"));
            EXPECT_EQ(cells[6], QString());
        }
        // UserRole on a row yields its FileIndex, here 7 from Row(7, r). Every case expects black
        // text and no picture in the speed column.
        const QModelIndex first = model.index(0, 0);
        EXPECT_EQ(model.data(first, Qt::UserRole).toInt(), 7);
        EXPECT_EQ(model.data(first, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        EXPECT_FALSE(model.data(model.index(0, 3), Qt::DecorationRole).isValid());
    }
}

TEST_F(TaskListModelTest, EveryStateHasItsPictureAndTheColumnsTheirTitles) {
    // The pictures load only after the ui library's resources are registered.
    InitPictures();
    // Every state from TaskNone through TaskStopped must load as a non-null 16x15 pixmap.
    for (int state = TaskNone; state <= TaskStopped; ++state) {
        EXPECT_FALSE(QIcon(CTaskListModel::StatePicture(state)).pixmap(16, 15).isNull()) << state;
    }
    // TaskNone borrows the waiting picture. TaskDeleted, outside the loop's range, has no picture
    // at all.
    EXPECT_EQ(CTaskListModel::StatePicture(TaskNone), CTaskListModel::StatePicture(TaskWaiting));
    EXPECT_TRUE(CTaskListModel::StatePicture(TaskDeleted).isEmpty());
    CTaskListModel model;
    QStringList titles;
    for (int c = 0; c < model.columnCount(); ++c) titles << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(titles, QStringList({"文件名称", "文件大小", "进度", "速度", "文件时间", "文件路径", "类型", "状态"}));
}

// Fields from the wire or a damaged file may lack their zero: each is read to its
// own end and no further.
TEST_F(TaskListModelTest, TextFieldsWithoutTheirZeroAreReadToTheirEndOnly) {
    FileTaskRecord r = SendRecord("B2", "/x");
    // Each array is filled to its full size with no zero, and each with its own letter, so a cell
    // that ran past its array would come out longer than the array and fail the exact comparison.
    std::memset(r.FileTask.SrcFilePath, 'p', sizeof r.FileTask.SrcFilePath);
    std::memset(r.FileTask.SubDir, 's', sizeof r.FileTask.SubDir);
    std::memset(r.FileTask.type, 't', sizeof r.FileTask.type);
    r.FileTask.Flag = 'f';
    std::memset(r.LocalPath, 'l', sizeof r.LocalPath);
    r.StateTime = 0x6d6d6d6d;
    CTaskListModel model;
    model.Reset({Row(1, r)});
    // The source path gives 128 'p', after the leading space; the type gives 64 't'.
    EXPECT_EQ(model.CellText(0, 0), QStringLiteral(" ") + QString(128, QLatin1Char('p')));
    EXPECT_EQ(model.CellText(0, 6), QString(64, QLatin1Char('t')));
    // A receive row takes its name from LocalPath rather than the source path.
    r.Direction = TaskDirRecv;
    model.Reset({Row(2, r)});
    EXPECT_EQ(model.CellText(0, 0), QStringLiteral(" ") + QString(131, QLatin1Char('l')));
}

TEST_F(TaskListModelTest, NewRowsShowAtTheTopAndRowsAreFoundByTheirTask) {
    CTaskListModel model;
    // Reset takes rows in database order and shows the last first: indexes 1, 2, 3 appear as rows
    // 3, 2, 1.
    model.Reset({Row(1, SendRecord("B2", "/o/1")), Row(2, SendRecord("B2", "/o/2")), Row(3, SendRecord("B2", "/o/3"))});
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.FileIndexAt(0), 3);   // the database's last record shows first
    EXPECT_EQ(model.FileIndexAt(2), 1);
    // AddRow puts index 9 at row 0, which moves index 1 down to row 3.
    model.AddRow(Row(9, SendRecord("B2", "/o/9")));
    EXPECT_EQ(model.RowOf(9), 0);
    EXPECT_EQ(model.RowOf(1), 3);
    // RemoveRow is keyed by FileIndex, not by row.
    model.RemoveRow(3);
    EXPECT_EQ(model.RowOf(3), -1);   // gone from its task at once,
    EXPECT_EQ(model.rowCount(), 4);  // from the view a moment later
    // Handing the pending removals to the view leaves rows 9, 2, 1, so index 2 sits at row 1.
    model.FlushRemovals();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.RowOf(2), 1);
    EXPECT_EQ(model.CellText(1, 0), QStringLiteral(" 2"));

    // UpdateSendRow finds its row by the record's FileIndex 2 and rewrites the cells from the
    // record. 2500 B/s shows as 2.50 KB/s, and "/o/2.bz2" splits into " 2.bz2" and "/o". The time
    // cell still reads 2023-11-15 06:13 although the record's time is zero.
    FileTaskRecord moved = SendRecord("B2", "/o/2.bz2", 77);
    moved.FileIndex = 2;
    moved.State = TaskTransferring;
    moved.Percent = 50;
    moved.TransSpeed = 2500;
    moved.FileTask.time = 0;
    model.UpdateSendRow(moved);
    EXPECT_EQ(Cells(model, 1), QStringList({" 2.bz2", "77", "50%", "2.50 KB/s", "2023-11-15 06:13", "/o", "", "传输中"}));
    // Only the progress and state of the row holding index 1 change; its name stays " 1" even
    // though it was built as a send row.
    model.UpdateReceiveRow(1, TaskError, 9, 0);
    EXPECT_EQ(model.CellText(model.RowOf(1), 2), QStringLiteral("9%"));
    EXPECT_EQ(model.CellText(model.RowOf(1), 7), QStringLiteral("错误"));
    EXPECT_EQ(model.CellText(model.RowOf(1), 0), QStringLiteral(" 1"));   // the name is kept
}

// Removals gathered and handed to the view together keep the selection and the
// current row on their tasks.
TEST_F(TaskListModelTest, RowsRemovedTogetherLeaveTheSelectionOnItsTasks) {
    CTaskListModel model;
    std::vector<TaskRow> rows;
    // Fifty rows, shown as indexes 50 down to 1.
    for (int i = 1; i <= 50; ++i) rows.push_back(Row(i, SendRecord("B2", "/o/" + std::to_string(i))));
    model.Reset(rows);
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::MultiSelection);
    // Rows are selected through RowOf, so the selection names tasks. Index 30's column 2 becomes
    // current with NoUpdate, which leaves the selection as it is.
    for (int fileIndex : {7, 30, 44}) view.selectRow(model.RowOf(fileIndex));
    view.selectionModel()->setCurrentIndex(model.index(model.RowOf(30), 2), QItemSelectionModel::NoUpdate);
    // Seven removals, one of them the selected 44. The view sees them some time later, so the test
    // waits until 50 - 7 = 43 rows remain.
    for (int fileIndex : {50, 45, 31, 29, 8, 1, 44}) model.RemoveRow(fileIndex);
    ASSERT_TRUE(WaitFor([&] { return model.rowCount() == 43; }));
    std::vector<int> selected;
    // The selected rows are mapped back to indexes: 44 is gone and 7 and 30 remain, each still on
    // its own task.
    for (const QModelIndex& index : view.selectionModel()->selectedRows()) selected.push_back(model.FileIndexAt(index.row()));
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, std::vector<int>({7, 30}));
    EXPECT_EQ(model.FileIndexAt(view.currentIndex().row()), 30);
    EXPECT_EQ(view.currentIndex().column(), 2);
    std::vector<int> shown;
    for (int row = 0; row < model.rowCount(); ++row) shown.push_back(model.FileIndexAt(row));
    // Newest first still holds, so the indexes descend from the top row down.
    EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend()));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 29), 0);
}

// The row order under many adds and removals anywhere, against a plain list.
TEST(RowOrderTest, SlotsAndRowsMatchAPlainListUnderRandomAddsAndRemovals) {
    // The fixed seed 17 makes the run repeat exactly.
    std::mt19937 rng(17);
    CRowOrder order;
    std::vector<int> shown;   // slots, top row first
    // Assign(5) gives slots 0 to 4 with slot 4 on top, as Reset shows the last record first.
    order.Assign(5);
    for (int slot = 4; slot >= 0; --slot) shown.push_back(slot);
    for (int step = 0; step < 5000; ++step) {
        // The mirror adds on an empty list and on about two steps in three. Append's slot goes to
        // the top; otherwise a random row is removed.
        if (shown.empty() || rng() % 3 != 0) {
            shown.insert(shown.begin(), order.Append());
        } else {
            const size_t row = rng() % shown.size();
            // Kill takes the slot, while the mirror erases the same slot by its row.
            order.Kill(shown[row]);
            shown.erase(shown.begin() + static_cast<long>(row));
        }
        // Checking only every 97th step keeps 5000 steps cheap. At each check, row to slot and
        // slot to row must both agree with the list.
        if (step % 97 != 0) continue;
        ASSERT_EQ(order.LiveCount(), static_cast<int>(shown.size()));
        for (size_t row = 0; row < shown.size(); ++row) {
            ASSERT_EQ(order.SlotOfRow(static_cast<int>(row)), shown[row]) << "step " << step;
            ASSERT_EQ(order.RowOfSlot(shown[row]), static_cast<int>(row));
        }
    }
    // A row one past the last, or -1, maps to no slot.
    EXPECT_EQ(order.SlotOfRow(order.LiveCount()), -1);
    EXPECT_EQ(order.SlotOfRow(-1), -1);
}
