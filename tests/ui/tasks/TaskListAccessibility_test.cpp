// The task list as assistive technology reads it, with accessibility on: its
// children are its cells row by row, so a child's number, its row and its column
// agree the way the AT-SPI bridge reckons them (row = number / columns); the
// column titles come through the cells; a request outside the rows gets no cell
// and no warning; and the list's focus and selection events name the cell meant.
#include <QAccessible>
#include <QItemSelectionModel>
#include <string>
#include <vector>

#include "engine/TransferContext.h"
#include "engine/daytasks/TaskArray.h"
#include "support/Accessibility.h"
#include "support/TaskFixture.h"

using namespace uitest;

namespace {

QStringList Titles() {
    QStringList titles;
    for (int column = 0; column < CTaskListModel::kColumnCount; ++column) titles << CTaskListModel::ColumnTitle(column);
    return titles;
}

class TaskListAccessibilityTest : public TaskFixture {
protected:
    void ReadAsTheBridge(const char* when) { ExpectReadAsCells(List(), Titles(), when); }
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
    std::vector<std::pair<int, int>> named;
    {
        AccessibilityEvents events(List());
        // Through the selection model: what the view makes of selectRow depends on
        // the keys held down.
        const auto how = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        List()->selectionModel()->setCurrentIndex(Model()->index(2, 3), how);
        List()->selectionModel()->setCurrentIndex(Model()->index(4, 0), how);
        named = events.FocusAndSelection(List());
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
