#pragma once
// The task list's rows: one a task of the shown mailbox, newest first, with the
// eight columns the list shows, the state's picture and the task's FileIndex
// (Qt::UserRole). Rows are found by FileIndex through a hash and placed through
// CRowOrder, so adding, updating or removing one row costs the same whatever the
// number of rows.
//
// The view's own work for a removed row grows with the rows it holds (it moves
// its per-row records), so removals are gathered for a moment and handed to the
// view together: a removed row leaves its task at once (it is found no more) and
// leaves the screen within kRemoveDelayMs.
#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "engine/daytasks/FileTask.h"
#include "tasks/RowOrder.h"

// What one row shows, taken from the task's record when the row is made or
// updated. The texts are decoded once, bounded by their fields.
struct TaskRow {
    int32_t fileIndex = 0;
    uint8_t direction = TaskDirSend;
    uint8_t state = TaskNone;
    bool compressing = false;   // the state column names the running (de)compression
    int32_t percent = 0;
    int32_t speed = 0;          // bytes per second
    uint32_t length = 0;
    int32_t time = 0;           // the file's time
    QString name;               // file name part of the path
    QString folder;             // folder part of the path
    QString type;               // business type

    // A send task shows its source path, a receive task where it is received to.
    static TaskRow FromRecord(const FileTaskRecord& record, int direction);
};

class CTaskListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kName, kSize, kProgress, kSpeed, kTime, kFolder, kType, kState, kColumnCount };
    static constexpr int kRemoveDelayMs = 100;

    explicit CTaskListModel(QObject* parent = nullptr);

    // The rows of a filling, in database order: the last one shows at the top.
    void Reset(std::vector<TaskRow> rows);
    void Clear();
    // A new row at the top (a row of that FileIndex already shown is replaced).
    void AddRow(TaskRow row);
    // The send task's name, size, progress, speed and state; the receive task's
    // progress, speed and state. The other cells keep what the row was made with.
    void UpdateSendRow(const FileTaskRecord& record);
    void UpdateReceiveRow(int fileIndex, int state, int percent, int speed);
    void RemoveRow(int fileIndex);
    // The removed rows leave the view now.
    void FlushRemovals();

    // The row showing that task, or -1 (also once its row is removed).
    int RowOf(int fileIndex) const;
    // The FileIndex of a row, or 0 outside the rows.
    int FileIndexAt(int row) const;
    // The cell's text as the list shows it.
    QString CellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Column captions and state pictures, in column and state order.
    static QString ColumnTitle(int column);
    static QString StatePicture(int state);

private:
    const TaskRow* RowAt(int row) const;
    TaskRow* Find(int fileIndex);
    void RowChanged(int fileIndex, std::initializer_list<int> columns);

    void RemoveSlots(const std::vector<int>& slots);

    std::vector<TaskRow> m_slots;                 // in the order rows were added
    std::unordered_map<int32_t, int> m_slotOf;    // FileIndex -> slot of its row (not a leaving one)
    CRowOrder m_order;                            // the rows the view shows, leaving ones included
    std::vector<int> m_leaving;                   // slots of rows removed, still in the view
    QTimer m_flush;
};
