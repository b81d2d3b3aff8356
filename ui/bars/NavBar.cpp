#include "bars/NavBar.h"

#include <QHeaderView>
#include <QIcon>
#include <QTreeWidget>

CNavBar::CNavBar(QWidget* parent) : QDockWidget(QString(), parent) {
    setObjectName(QStringLiteral("NavBar"));
    m_wndTree = new QTreeWidget(this);
    m_wndTree->setObjectName(QStringLiteral("MailboxTree"));
    m_wndTree->setHeaderHidden(true);
    m_wndTree->setRootIsDecorated(true);
    m_wndTree->setSelectionMode(QAbstractItemView::SingleSelection);
    const struct {
        const char* text;
        const char* icon;
        int data;
    } roots[] = {{"收件箱", ":/icons/inbox.png", kInbox},
                 {"发件箱", ":/icons/outbox.png", kOutbox},
                 {"已发件箱", ":/icons/sentbox.png", kSentBox}};
    for (int i = 0; i < 3; ++i) {
        auto* item = new QTreeWidgetItem(m_wndTree, {QString::fromUtf8(roots[i].text)});
        item->setIcon(0, QIcon(QString::fromLatin1(roots[i].icon)));
        item->setData(0, Qt::UserRole, roots[i].data);
        m_roots[i] = item;
    }
    setWidget(m_wndTree);
}

QTreeWidgetItem* CNavBar::Root(int mailbox) const {
    for (auto* root : m_roots)
        if (root && root->data(0, Qt::UserRole).toInt() == mailbox) return root;
    return nullptr;
}
