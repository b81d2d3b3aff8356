#pragma once
// The mailbox navigation: a tree with the inbox, the outbox and the sent box, each
// with one node per contact. Choosing a node shows that mailbox in the task list,
// for all contacts (a root) or for one.
#include <QDockWidget>

class QColor;
class QTreeWidget;
class QTreeWidgetItem;

class CNavBar : public QDockWidget {
    Q_OBJECT

public:
    // The roots' item data: 1 outbox, 2 inbox, 3 sent box. A contact node's item
    // data is kContactBase + the contact's index.
    enum Mailbox { kOutbox = 1, kInbox = 2, kSentBox = 3 };
    static constexpr int kContactBase = 5;
    // The tree's pictures, by number.
    enum Image { kImageInbox, kImageOutbox, kImageSentBox, kImageOnline, kImageOffline };
    // The role that holds a node's picture number.
    static constexpr int kImageRole = Qt::UserRole + 1;

    explicit CNavBar(QWidget* parent = nullptr);
    QTreeWidget* Tree() const { return m_wndTree; }
    QTreeWidgetItem* Root(int mailbox) const;

    static int ItemData(const QTreeWidgetItem* item);
    static void SetItemImage(QTreeWidgetItem* item, int image);
    static int ItemImage(const QTreeWidgetItem* item);
    static void SetItemBold(QTreeWidgetItem* item, bool bold);
    // An invalid colour gives the item the tree's own text colour back.
    static void SetItemColor(QTreeWidgetItem* item, const QColor& colour);

private:
    void OnSelChanged();

    QTreeWidget* m_wndTree;
    QTreeWidgetItem* m_roots[3] = {};
};
