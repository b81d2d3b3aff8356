#pragma once
// The mailbox navigation: a tree with the inbox, the outbox and the sent box, each
// with one node per contact.
#include <QDockWidget>

class QTreeWidget;
class QTreeWidgetItem;

class CNavBar : public QDockWidget {
    Q_OBJECT

public:
    // The roots' item data: 1 outbox, 2 inbox, 3 sent box.
    enum Mailbox { kOutbox = 1, kInbox = 2, kSentBox = 3 };

    explicit CNavBar(QWidget* parent = nullptr);
    QTreeWidget* Tree() const { return m_wndTree; }
    QTreeWidgetItem* Root(int mailbox) const;

private:
    QTreeWidget* m_wndTree;
    QTreeWidgetItem* m_roots[3] = {};
};
