// The log pane's list as assistive technology reads it, with accessibility on,
// as the task list is read: its children are its cells row by row (no corner,
// no row numbers), each cell naming its column's title; the oldest line leaving
// at the hundredth moves the cells handed out; a request outside the rows gets
// no cell and no warning; and the newest line's selection and focus name its
// cells by the list's own numbers.
#include <QAccessible>
#include <QTableWidget>

#include "bars/LogBar.h"
#include "support/Accessibility.h"
#include "support/FrameFixture.h"

using namespace uitest;

namespace {

class LogListAccessibilityTest : public FrameFixture {};

const QStringList kTitles = {QStringLiteral("时间"), QStringLiteral("类型"), QStringLiteral("信息")};

QString Line(int i) { return QStringLiteral("line %1").arg(i); }

}  // namespace

TEST_F(LogListAccessibilityTest, ReadAsTheTaskListIsAndNothingIsWarnedOf) {
    AccessibilityOn accessibility;
    ASSERT_TRUE(QAccessible::isActive());
    AccessibilityWarnings warnings;
    folder.WriteConfig("A1", {});
    CMainFrame& f = StartFrame();
    WaitForStartupLogin();
    CLogBar* bar = f.LogBar();
    QTableWidget* list = bar->List();
    // The start-up's own lines go (those still to come are added as any line).
    list->setRowCount(0);
    ExpectReadAsCells(list, kTitles, "an empty list");

    for (int i = 0; i < 3; ++i) bar->AddRow(QStringLiteral("2024-01-15 10:00:0%1").arg(i), QStringLiteral("    信息"), Line(i));
    ExpectReadAsCells(list, kTitles, "three lines");

    // The newest line is selected and current: named by the list's own numbers
    // (its first cell, row n of three columns), not by Qt's, which count the row
    // numbers' column.
    const int n = list->rowCount();
    std::vector<std::pair<int, int>> named;
    {
        AccessibilityEvents events(list);
        bar->AddRow(QStringLiteral("2024-01-15 10:00:03"), QStringLiteral("    警告"), Line(3));
        named = events.FocusAndSelection(list);
    }
    EXPECT_EQ(named, (std::vector<std::pair<int, int>>{{QAccessible::Focus, n * 3}, {QAccessible::SelectionAdd, n * 3}}));

    // At the hundredth line the oldest leaves: the cells handed out follow.
    for (int i = 4; i < CLogBar::kMaxRows + 2; ++i)
        bar->AddRow(QStringLiteral("2024-01-15 10:01:00"), QStringLiteral("    信息"), Line(i));
    ASSERT_EQ(list->rowCount(), CLogBar::kMaxRows);
    ExpectReadAsCells(list, kTitles, "a hundred lines, the oldest gone");
    SavePicture(&f, TestName());
    EXPECT_EQ(warnings.Count(), 0) << "Qt's accessibility warned of requests the list could not answer";
}
