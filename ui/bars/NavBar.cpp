/*
 * Builds the mailbox tree from three roots, each holding its mailbox number in Qt::UserRole and
 * its picture number in kImageRole. The static helpers read and change these values per item, and
 * a change of selection hands the chosen mailbox and contact to the main frame. Root finds a root
 * by its mailbox number rather than its position, since the roots are made inbox, outbox, sent box
 * while their numbers run outbox 1, inbox 2, sent box 3.
 */
#include "bars/NavBar.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QTreeWidget>

#include "frame/MainFrame.h"

CNavBar::CNavBar(QWidget* parent) : QDockWidget(QString(), parent) {
    setObjectName(QStringLiteral("NavBar"));
    m_wndTree = new QTreeWidget(this);
    m_wndTree->setObjectName(QStringLiteral("MailboxTree"));
    m_wndTree->setHeaderHidden(true);
    m_wndTree->setRootIsDecorated(true);
    m_wndTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_wndTree->setIconSize(QSize(16, 16));
    const struct {
        const char* text;
        int image;
        int data;
    } roots[] = {{"收件箱", kImageInbox, kInbox}, {"发件箱", kImageOutbox, kOutbox}, {"已发件箱", kImageSentBox, kSentBox}};
    for (int i = 0; i < 3; ++i) {
        auto* item = new QTreeWidgetItem(m_wndTree, {QString::fromUtf8(roots[i].text)});
        SetItemImage(item, roots[i].image);
        item->setData(0, Qt::UserRole, roots[i].data);
        m_roots[i] = item;
    }
    setWidget(m_wndTree);
    connect(m_wndTree, &QTreeWidget::itemSelectionChanged, this, &CNavBar::OnSelChanged);
}

QTreeWidgetItem* CNavBar::Root(int mailbox) const {
    for (auto* root : m_roots)
        if (root && ItemData(root) == mailbox) return root;
    return nullptr;
}

// A null item reads as -1, so asking for the mailbox of a root's parent, which is null for a
// top-level item, gives -1.
int CNavBar::ItemData(const QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toInt() : -1; }

void CNavBar::SetItemImage(QTreeWidgetItem* item, int image) {
    static const char* const pictures[] = {":/icons/inbox.png", ":/icons/outbox.png", ":/icons/sentbox.png",
                                           ":/icons/contact_online.png", ":/icons/contact_offline.png"};
    // A number outside the five pictures is ignored. Setting the picture an item already has is
    // skipped too, so the icon file is not loaded again.
    if (image < kImageInbox || image > kImageOffline || ItemImage(item) == image) return;
    item->setData(0, kImageRole, image);
    item->setIcon(0, QIcon(QString::fromLatin1(pictures[image])));
}

int CNavBar::ItemImage(const QTreeWidgetItem* item) {
    const QVariant image = item->data(0, kImageRole);
    return image.isValid() ? image.toInt() : -1;
}

void CNavBar::SetItemBold(QTreeWidgetItem* item, bool bold) {
    if (item->font(0).bold() == bold) return;
    QFont font = item->font(0);
    font.setBold(bold);
    item->setFont(0, font);
}

void CNavBar::SetItemColor(QTreeWidgetItem* item, const QColor& colour) {
    item->setForeground(0, colour.isValid() ? QBrush(colour) : QBrush());
}

// A contact node shows its parent's mailbox for that contact; a root shows the
// whole mailbox.
void CNavBar::OnSelChanged() {
    const QList<QTreeWidgetItem*> selected = m_wndTree->selectedItems();
    CMainFrame* frame = GetMainFrame();
    if (selected.isEmpty() || !frame) return;
    QTreeWidgetItem* item = selected.front();
    const int data = ItemData(item);
    // A contact node's data is kContactBase plus the contact's index, and its mailbox is its
    // parent's. For a root the second argument comes out negative: the inbox's 2 gives 2 - 5 = -3.
    const int mailbox = data >= kContactBase ? ItemData(item->parent()) : data;
    frame->SelectMailbox(mailbox, data - kContactBase);
}
