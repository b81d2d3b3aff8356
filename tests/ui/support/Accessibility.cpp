/*
 * Switches Qt's platform accessibility on and off around a test, counts Qt messages that mention
 * QAccessible, and records the accessibility events of one object. Qt's handlers are plain
 * functions, so their state lives in file statics. A second recorder made while one lives
 * overwrites the shared sender and clears the list. ExpectReadAsCells checks a table view's
 * accessible table against its model cell by cell, turning child number i into row i / columns and
 * column i % columns.
 */
#include "support/Accessibility.h"

#include <gtest/gtest.h>

#include <QTableView>

// The platform's switch is not public: the platform turns it on when an
// assistive program connects, and Qt's own accessibility tests reach it this way.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace uitest {

namespace {

// Null when there is no platform integration, and then the on and off switches below do nothing.
QPlatformAccessibility* PlatformAccessibility() {
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}

// Qt's handlers are plain functions: the recorders keep their state here.
int s_warnings = 0;
// The handler that was installed before the counter; every message is passed on to it, so the
// usual output is kept.
QtMessageHandler s_previousHandler = nullptr;
// The object whose events are kept; events of any other object are dropped.
const QObject* s_sender = nullptr;
std::vector<ToldEvent> s_told;

// Counts a message of any type whose text contains QAccessible, then hands it unchanged to the
// earlier handler if there was one.
void CountWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("QAccessible"))) ++s_warnings;
    if (s_previousHandler) s_previousHandler(type, context, message);
}

// Keeps the event's type, its child number and the Name text of the interface it names; an event
// naming no interface gets an empty text.
void RecordEvent(QAccessibleEvent* event) {
    if (event->object() != s_sender) return;
    QAccessibleInterface* named = event->accessibleInterface();
    s_told.push_back({event->type(), event->child(), named ? named->text(QAccessible::Name) : QString()});
}

}  // namespace

AccessibilityOn::AccessibilityOn() {
    if (QPlatformAccessibility* accessibility = PlatformAccessibility()) accessibility->setActive(true);
}

AccessibilityOn::~AccessibilityOn() {
    if (QPlatformAccessibility* accessibility = PlatformAccessibility()) accessibility->setActive(false);
}

AccessibilityWarnings::AccessibilityWarnings() {
    s_warnings = 0;
    // qInstallMessageHandler returns the handler it replaced. It is kept both for the destructor's
    // restore and for CountWarning's forwarding.
    m_previous = qInstallMessageHandler(CountWarning);
    s_previousHandler = m_previous;
}

AccessibilityWarnings::~AccessibilityWarnings() { qInstallMessageHandler(m_previous); }

int AccessibilityWarnings::Count() const { return s_warnings; }

AccessibilityEvents::AccessibilityEvents(const QObject* sender) {
    s_sender = sender;
    s_told.clear();
    // Replaces any update handler; the destructor installs null again.
    QAccessible::installUpdateHandler(RecordEvent);
}

AccessibilityEvents::~AccessibilityEvents() {
    QAccessible::installUpdateHandler(nullptr);
    s_sender = nullptr;
}

const std::vector<ToldEvent>& AccessibilityEvents::Told() const { return s_told; }

std::vector<std::pair<int, int>> AccessibilityEvents::FocusAndSelection(const QTableView* view) const {
    std::vector<std::pair<int, int>> named;
    const int columns = view->model()->columnCount();
    for (const ToldEvent& told : s_told) {
        if (told.type != QAccessible::Focus && told.type != QAccessible::SelectionAdd) continue;
        named.emplace_back(told.type, told.child);
        // Child numbers run row by row: with 3 columns, child 7 is row 2, column 1.
        const QModelIndex cell = view->model()->index(told.child / columns, told.child % columns);
        EXPECT_EQ(told.text, cell.data().toString()) << "child " << told.child;
    }
    return named;
}

void ExpectReadAsCells(QTableView* view, const QStringList& titles, const char* when) {
    SCOPED_TRACE(when);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(table && table->tableInterface());
    QAccessibleTableInterface* t = table->tableInterface();
    const QAbstractItemModel* model = view->model();
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    ASSERT_EQ(columns, titles.size());
    EXPECT_EQ(t->rowCount(), rows);
    EXPECT_EQ(t->columnCount(), columns);
    EXPECT_EQ(table->childCount(), rows * columns);
    for (int i = 0; i < table->childCount(); ++i) {
        // With 4 columns, child 9 is row 2, column 1, the place the bridge asks cellAt for.
        const int row = i / columns, column = i % columns;
        QAccessibleInterface* child = table->child(i);
        QAccessibleInterface* cell = t->cellAt(row, column);   // how the bridge finds child i's place
        EXPECT_TRUE(child && cell && child == cell) << "child " << i;
        if (!child || child != cell || !child->tableCellInterface()) continue;
        EXPECT_EQ(child->role(), QAccessible::Cell) << i;
        EXPECT_EQ(child->tableCellInterface()->rowIndex(), row) << i;
        EXPECT_EQ(child->tableCellInterface()->columnIndex(), column) << i;
        EXPECT_TRUE(child->tableCellInterface()->rowHeaderCells().isEmpty()) << i;
        // The mapping must also run backwards, from the cell to its number and its parent table.
        EXPECT_EQ(table->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), table);
        EXPECT_EQ(child->text(QAccessible::Name), model->index(row, column).data().toString()) << i;
        // Each cell names its column's title.
        const auto heads = child->tableCellInterface()->columnHeaderCells();
        EXPECT_EQ(heads.size(), 1) << i;
        if (heads.size() == 1) {
            EXPECT_EQ(heads[0]->text(QAccessible::Name), titles[column]) << i;
        }
    }
    // The checks below run only after every child has been read.
    for (int column = 0; column < columns; ++column) {
        QAccessibleInterface* first = t->cellAt(0, column);   // how the bridge finds a column's title
        if (rows == 0) {
            EXPECT_EQ(first, nullptr);   // an empty list has no row 0 to name its titles
            continue;
        }
        // A missing cell at row 0 ends the test here, because the header checks below would
        // dereference it.
        ASSERT_TRUE(first && first->tableCellInterface());
        const auto heads = first->tableCellInterface()->columnHeaderCells();
        ASSERT_EQ(heads.size(), 1);
        EXPECT_EQ(heads[0]->text(QAccessible::Name), titles[column]);
        EXPECT_EQ(heads[0]->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(t->columnDescription(column), titles[column]);
    }
    // Past the last row: no cell.
    EXPECT_EQ(t->cellAt(rows, 0), nullptr);
    // Child rows * columns is one past the last: with 2 rows of 3 columns, child 6 must be null.
    EXPECT_EQ(table->child(rows * columns), nullptr);
}

}  // namespace uitest
