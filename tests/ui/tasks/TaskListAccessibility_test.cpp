// The task list as assistive technology reads it, with accessibility on: its
// children are its cells row by row, so a child's number, its row and its column
// agree the way the AT-SPI bridge reckons them (row = number / columns); the
// column titles come through the cells; a request outside the rows gets no cell
// and no warning; and the list's focus and selection events name the cell meant.
#include <QAccessible>
#include <QItemSelectionModel>
#include <functional>
#include <string>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/tasks/TaskArray.h"
#include "support/Accessibility.h"
#include "support/TaskFixture.h"

using namespace uitest;

namespace {

// Counts what Qt's accessibility warns of while it lives.
class AccessibilityWarnings {
public:
    AccessibilityWarnings() {
        s_count = 0;
        m_previous = qInstallMessageHandler(Handler);
        s_previous = m_previous;
    }
    ~AccessibilityWarnings() { qInstallMessageHandler(m_previous); }
    int Count() const { return s_count; }

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QStringLiteral("QAccessible"))) ++s_count;
        if (s_previous) s_previous(type, context, message);
    }
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
    QtMessageHandler m_previous;
};

// The events the list sends, as the assistive side receives them.
struct Told {
    QAccessible::Event type;
    int child;
    QString text;   // of the interface the event names
};
std::vector<Told> s_told;

void Record(QAccessibleEvent* event) {
    if (!qobject_cast<CFileListWnd*>(event->object())) return;
    QAccessibleInterface* named = event->accessibleInterface();
    s_told.push_back({event->type(), event->child(), named ? named->text(QAccessible::Name) : QString()});
}

class TaskListAccessibilityTest : public TaskFixture {
protected:
    QAccessibleInterface* Table() { return QAccessible::queryAccessibleInterface(List()); }

    // Every child as the bridge turns its number into a row and a column, and
    // every column's title as the bridge finds it (through the cell of row 0).
    void ReadAsTheBridge(const char* when) {
        SCOPED_TRACE(when);
        QAccessibleInterface* table = Table();
        ASSERT_TRUE(table && table->tableInterface());
        QAccessibleTableInterface* t = table->tableInterface();
        const int rows = Model()->rowCount();
        const int columns = Model()->columnCount();
        EXPECT_EQ(t->rowCount(), rows);
        EXPECT_EQ(t->columnCount(), columns);
        EXPECT_EQ(table->childCount(), rows * columns);
        for (int i = 0; i < table->childCount(); ++i) {
            const int row = i / columns, column = i % columns;
            QAccessibleInterface* child = table->child(i);
            QAccessibleInterface* cell = t->cellAt(row, column);   // how the bridge finds child i's place
            EXPECT_TRUE(child && cell && child == cell) << "child " << i;
            if (!child || child != cell || !child->tableCellInterface()) continue;
            EXPECT_EQ(child->tableCellInterface()->rowIndex(), row) << i;
            EXPECT_EQ(child->tableCellInterface()->columnIndex(), column) << i;
            EXPECT_EQ(table->indexOfChild(child), i);
            EXPECT_EQ(child->parent(), table);
            EXPECT_EQ(child->text(QAccessible::Name), Model()->CellText(row, column)) << i;
        }
        for (int column = 0; column < columns; ++column) {
            QAccessibleInterface* first = t->cellAt(0, column);   // how the bridge finds a column's title
            if (rows == 0) {
                EXPECT_EQ(first, nullptr);   // an empty list has no row 0 to name its titles
                continue;
            }
            ASSERT_TRUE(first && first->tableCellInterface());
            const auto titles = first->tableCellInterface()->columnHeaderCells();
            ASSERT_EQ(titles.size(), 1);
            EXPECT_EQ(titles[0]->text(QAccessible::Name), CTaskListModel::ColumnTitle(column));
            EXPECT_EQ(titles[0]->role(), QAccessible::ColumnHeader);
        }
        // Past the last row: no cell.
        EXPECT_EQ(t->cellAt(rows, 0), nullptr);
        EXPECT_EQ(table->child(rows * columns), nullptr);
    }
};

}  // namespace

TEST_F(TaskListAccessibilityTest, ChildrenRowsAndColumnsAgreeAndNothingIsWarnedOf) {
    AccessibilityOn accessibility;
    ASSERT_TRUE(QAccessible::isActive());
    AccessibilityWarnings warnings;
    CMainFrame& f = StartQuiet();
    f.SelectMailbox(CNavBar::kOutbox, -1);
    ReadAsTheBridge("an empty outbox");

    std::vector<int> tasks;
    for (int i = 0; i < 6; ++i)
        tasks.push_back(AddTask(SendRecord(i % 2 ? "B2" : "C3", folder.Root() + "/out/f" + std::to_string(i) + ".txt"),
                                TaskWaiting));
    Settle();
    ASSERT_EQ(Model()->rowCount(), 6);
    ReadAsTheBridge("six new tasks");

    // Focus and selection name the cell by the list's own numbers.
    QAccessible::installUpdateHandler(Record);
    s_told.clear();
    // Through the selection model: what the view makes of selectRow depends on
    // the keys held down.
    List()->selectionModel()->setCurrentIndex(Model()->index(2, 3), QItemSelectionModel::ClearAndSelect |
                                                                         QItemSelectionModel::Rows);
    List()->selectionModel()->setCurrentIndex(Model()->index(4, 0), QItemSelectionModel::ClearAndSelect |
                                                                         QItemSelectionModel::Rows);
    QAccessible::installUpdateHandler(nullptr);
    std::vector<std::pair<int, int>> named;
    for (const Told& told : s_told) {
        if (told.type != QAccessible::Focus && told.type != QAccessible::SelectionAdd) continue;
        named.emplace_back(told.type, told.child);
        const int row = told.child / CTaskListModel::kColumnCount, column = told.child % CTaskListModel::kColumnCount;
        EXPECT_EQ(told.text, Model()->CellText(row, column)) << told.child;
    }
    EXPECT_EQ(named, (std::vector<std::pair<int, int>>{{QAccessible::SelectionAdd, 2 * 8},
                                                       {QAccessible::Focus, 2 * 8 + 3},
                                                       {QAccessible::SelectionAdd, 4 * 8},
                                                       {QAccessible::Focus, 4 * 8}}));

    // Rows leave together and come at the top: the cells handed out follow.
    for (int i : {0, 3, 4}) g_sendTasks.SetTaskState(tasks[static_cast<size_t>(i)], TaskDone);
    Settle();
    ASSERT_EQ(Model()->rowCount(), 3);
    ReadAsTheBridge("three rows gone together");
    AddTask(SendRecord("B2", folder.Root() + "/out/late.txt"), TaskWaiting);
    Settle();
    ReadAsTheBridge("one row come at the top");
    SavePicture(&f, TestName());
    EXPECT_EQ(warnings.Count(), 0) << "Qt's accessibility warned of requests the list could not answer";
}
