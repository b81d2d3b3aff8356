#pragma once
// Accessibility for the window tests: switched on as an assistive program's
// arrival switches it on, Qt's warnings about it counted, the events a view
// sends recorded, and a table view read the way Qt's AT-SPI bridge reads one.
#include <QAccessible>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

class QTableView;

namespace uitest {

// While it lives the views tell of their changes and keep their accessible
// interfaces current.
class AccessibilityOn {
public:
    AccessibilityOn();
    ~AccessibilityOn();
    AccessibilityOn(const AccessibilityOn&) = delete;
    AccessibilityOn& operator=(const AccessibilityOn&) = delete;
};

// Counts what Qt's accessibility warns of while it lives.
class AccessibilityWarnings {
public:
    AccessibilityWarnings();
    ~AccessibilityWarnings();
    AccessibilityWarnings(const AccessibilityWarnings&) = delete;
    AccessibilityWarnings& operator=(const AccessibilityWarnings&) = delete;
    int Count() const;

private:
    QtMessageHandler m_previous;
};

// An event as the assistive side receives it.
struct ToldEvent {
    QAccessible::Event type;
    int child;
    QString text;   // of the interface the event names
};

// Records the events one object sends while it lives.
class AccessibilityEvents {
public:
    explicit AccessibilityEvents(const QObject* sender);
    ~AccessibilityEvents();
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;
    const std::vector<ToldEvent>& Told() const;
    // The (type, child) of the focus and selection-add events, in order; each
    // named interface's text checked against the view's cell of that number.
    std::vector<std::pair<int, int>> FocusAndSelection(const QTableView* view) const;
};

// Reads the view as the AT-SPI bridge does: every child as the bridge turns its
// number into a row and a column (row = number / columns), which must be the
// cell at that place with the view's text; every column's title as the bridge
// finds it, through the cell of row 0; nothing past the last row.
void ExpectReadAsCells(QTableView* view, const QStringList& titles, const char* when);

}  // namespace uitest
