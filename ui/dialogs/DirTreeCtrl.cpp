/*
 * Fills the tree lazily and applies its own list-like selection on top of Qt's tree. Each item
 * stores its path under kPathRole; a folder that may hold entries gets one placeholder child,
 * which gives it an expand arrow. Expanding replaces the children with a fresh read of the folder,
 * and collapsing throws them away and puts the placeholder back. Selection lives in the items'
 * selected flags and is changed through ApplyClick, SelectRange, MoveCaret, UnselectAllVisible and
 * KeyStep, which the mouse and key overrides call. Both places that delete items, ShowDrives and
 * RemoveChildren, clear m_anchor and m_pressed first.
 */
#include "dialogs/DirTreeCtrl.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "dialogs/DialogKit.h"

namespace {

// Placeholder items carry kPlaceholderRole and no path, so GetItemPath returns an empty string for
// them.
constexpr int kPathRole = Qt::UserRole;
constexpr int kPlaceholderRole = Qt::UserRole + 1;

// Every entry but "." and "..": hidden ones and special files too.
constexpr QDir::Filters kAllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

bool NameLess(const QFileInfo& a, const QFileInfo& b) { return dialogs::AlphabeticLess(a.fileName(), b.fileName()); }

// True only for items strictly below ancestor: the walk starts at the item's parent, so the
// ancestor itself or a null item gives false.
bool IsDescendant(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor) {
    for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent())
        if (p == ancestor) return true;
    return false;
}

}  // namespace

CDirTreeCtrl::CDirTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("DirTree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);   // the double click is handled below
    setUniformRowHeights(true);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    connect(this, &QTreeWidget::itemExpanded, this, &CDirTreeCtrl::OnExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &CDirTreeCtrl::OnCollapsed);
}

// --- filling ---------------------------------------------------------------------------

bool CDirTreeCtrl::ShowDrives(bool showFiles) {
    // clear() deletes every item, so the item pointers are reset together with it.
    clear();
    m_anchor = nullptr;
    m_pressed = nullptr;
    m_showFiles = showFiles;
    QStringList tops{QStringLiteral("/")};
    const QString home = QDir::cleanPath(QDir::homePath());
    // The home folder gets its own top item unless it is the root itself or not a directory.
    if (home != tops.front() && QFileInfo(home).isDir()) tops << home;
    for (const QString& top : tops) {
        QTreeWidgetItem* item = InsertPathItem(nullptr, top, top);
        if (HasEntries(top)) AddPlaceholder(item);
    }
    return topLevelItemCount() > 0;
}

QTreeWidgetItem* CDirTreeCtrl::InsertPathItem(QTreeWidgetItem* parent, const QString& path, const QString& text) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setData(0, kPathRole, path);
    item->setIcon(0, m_icons.icon(QFileInfo(path)));
    return item;
}

void CDirTreeCtrl::AddPlaceholder(QTreeWidgetItem* item) {
    auto* placeholder = new QTreeWidgetItem(item);
    placeholder->setData(0, kPlaceholderRole, true);
}

// Decides whether a folder gets an expand button: a sub-folder, hidden or not,
// or (with files shown) a file that is not hidden.
bool CDirTreeCtrl::HasEntries(const QString& folder) const {
    // Stops at the first entry that qualifies, so a large folder is not read in full just to
    // decide on the arrow.
    QDirIterator it(folder, kAllEntries);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) return true;
        if (m_showFiles && !info.isHidden()) return true;
    }
    return false;
}

void CDirTreeCtrl::FillFolder(QTreeWidgetItem* item, const QString& folder) {
    QList<QFileInfo> folders, files;
    // The read is unsorted because folders and files are sorted separately below, with folders
    // placed first.
    for (const QFileInfo& info : QDir(folder).entryInfoList(kAllEntries, QDir::NoSort)) {
        if (info.isDir()) folders << info;
        else if (m_showFiles) files << info;
    }
    std::sort(folders.begin(), folders.end(), NameLess);
    std::sort(files.begin(), files.end(), NameLess);
    // Every child folder is probed with HasEntries, which reads that folder too, so painting is
    // held and the wait cursor shown for the whole loop.
    setUpdatesEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QFileInfo& info : folders) {
        QTreeWidgetItem* child = InsertPathItem(item, info.absoluteFilePath(), info.fileName());
        if (HasEntries(info.absoluteFilePath())) AddPlaceholder(child);
    }
    for (const QFileInfo& info : files) InsertPathItem(item, info.absoluteFilePath(), info.fileName());
    QApplication::restoreOverrideCursor();
    setUpdatesEnabled(true);
}

// Every expansion shows the folder as it is now.
void CDirTreeCtrl::OnExpanded(QTreeWidgetItem* item) {
    // Removes the placeholder, and any children left from an earlier expansion, before the folder
    // is read again.
    RemoveChildren(item);
    FillFolder(item, GetItemPath(item));
}

// A collapsed folder keeps nothing but its placeholder, so what was selected
// inside it is no longer selected.
void CDirTreeCtrl::OnCollapsed(QTreeWidgetItem* item) {
    RemoveChildren(item);
    AddPlaceholder(item);
}

void CDirTreeCtrl::RemoveChildren(QTreeWidgetItem* item) {
    // Pointers into the subtree are dropped before its items are deleted; otherwise a later
    // Shift-click or release would use a deleted item.
    if (IsDescendant(m_anchor, item)) m_anchor = nullptr;
    if (IsDescendant(m_pressed, item)) m_pressed = nullptr;
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    qDeleteAll(children);
}

QString CDirTreeCtrl::GetItemPath(const QTreeWidgetItem* item) const {
    return item ? item->data(0, kPathRole).toString() : QString();
}

// --- walking the visible items -------------------------------------------------------------

QTreeWidgetItem* CDirTreeCtrl::FirstVisible() const { return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr; }

int CDirTreeCtrl::CountSelected() const {
    int n = 0;
    // itemBelow walks only items whose parents are expanded, so items inside a collapsed folder
    // are never counted.
    for (QTreeWidgetItem* item = FirstVisible(); item; item = itemBelow(item)) n += item->isSelected() ? 1 : 0;
    return n;
}

QTreeWidgetItem* CDirTreeCtrl::FirstSelected() const {
    QTreeWidgetItem* item = FirstVisible();
    // The first item is tested on its own because NextSelected starts below the item it is given.
    return item && item->isSelected() ? item : NextSelected(item);
}

QTreeWidgetItem* CDirTreeCtrl::NextSelected(QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    for (item = itemBelow(item); item; item = itemBelow(item))
        if (item->isSelected()) return item;
    return nullptr;
}

void CDirTreeCtrl::UnselectAllVisible() {
    for (QTreeWidgetItem* item = FirstVisible(); item; item = itemBelow(item)) item->setSelected(false);
}

// --- selection rules -------------------------------------------------------------------------

void CDirTreeCtrl::ApplyClick(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers) {
    if (!item) return;
    if (modifiers & Qt::ShiftModifier) {
        // Without an anchor, the range starts at the caret, or at the clicked item when there is
        // no caret.
        if (!m_anchor) m_anchor = currentItem() ? currentItem() : item;
        SelectRange(m_anchor, item);
    } else if (modifiers & Qt::ControlModifier) {
        // Emitted before the toggle, while the item's old state can still be read.
        Q_EMIT SelectionChanging(item);
        if (!item->isSelected()) {
            // Selecting also moves the caret to the item; unselecting leaves the caret where it
            // was.
            setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
            item->setSelected(true);
        } else {
            item->setSelected(false);
        }
        if (!m_anchor) m_anchor = item;
    } else {
        // After a plain click only this item stays selected, and it becomes the anchor for a later
        // Shift-click.
        UnselectAllVisible();
        setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        item->setSelected(true);
        m_anchor = item;
    }
    Q_EMIT SelectionDone();
}

void CDirTreeCtrl::SelectRange(QTreeWidgetItem* from, QTreeWidgetItem* to) {
    QTreeWidgetItem* first = nullptr;
    // Finds whichever end comes first in display order; if neither end is visible, nothing
    // changes.
    for (QTreeWidgetItem* item = FirstVisible(); item && !first; item = itemBelow(item))
        if (item == from || item == to) first = item;
    if (!first) return;
    QTreeWidgetItem* last = first == from ? to : from;
    // Example: with items A, B, C and D, from C and to A, first is A and last is C. So A to C are
    // selected, D is unselected and A becomes the caret.
    setCurrentItem(to, 0, QItemSelectionModel::NoUpdate);
    bool inside = false;
    for (QTreeWidgetItem* item = FirstVisible(); item; item = itemBelow(item)) {
        if (item == first) inside = true;
        item->setSelected(inside);
        if (item == last) inside = false;
    }
}

// The caret moves as a plain tree moves it: the item it leaves is no longer
// selected, the one it reaches is.
void CDirTreeCtrl::MoveCaret(QTreeWidgetItem* item) {
    // Only the item the caret leaves loses its selection; other selected items keep theirs.
    if (QTreeWidgetItem* caret = currentItem(); caret && caret != item) caret->setSelected(false);
    setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    item->setSelected(true);
}

// --- mouse -------------------------------------------------------------------------------------

QTreeWidgetItem* CDirTreeCtrl::ItemOnLabel(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    // A point inside the row but outside the item's visual rectangle counts as no item.
    if (!index.isValid() || !visualRect(index).contains(point)) return nullptr;
    return itemFromIndex(index);
}

// A press on an item that is already selected waits for the release, so that
// pressing on a selection to drag it does not destroy it.
void CDirTreeCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    QTreeWidgetItem* item = ItemOnLabel(point);
    if (item && event->button() == Qt::LeftButton) {
        // The base handler is skipped for this press, so only the rules here act on it.
        setFocus(Qt::MouseFocusReason);
        m_leftPress = true;
        m_pressed = item;
        m_pressPoint = point;
        // Example: pressing on one of three selected items selects nothing yet. A release without
        // a drag then applies the click, and a plain click leaves that item as the only one
        // selected.
        m_selectOnRelease = item->isSelected();
        if (!m_selectOnRelease) ApplyClick(item, event->modifiers());
        event->accept();
        return;
    }
    // A right press moves the caret only while at most one item is selected, so a multiple
    // selection survives a right click.
    if (item && event->button() == Qt::RightButton && CountSelected() < 2) MoveCaret(item);
    QTreeWidget::mousePressEvent(event);
}

void CDirTreeCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint moved = event->position().toPoint() - m_pressPoint;
    const int distance = QApplication::startDragDistance();
    // Moving more than the platform's drag distance along either axis starts a drag. Clearing
    // m_pressed makes the drag start only once per press and cancels the deferred click.
    if (std::abs(moved.x()) > distance || std::abs(moved.y()) > distance) {
        m_selectOnRelease = false;
        QTreeWidgetItem* dragged = m_pressed;
        m_pressed = nullptr;
        if (!m_noDrag) Q_EMIT DragStarted(dragged);
    }
    event->accept();
}

void CDirTreeCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_leftPress) {
        QTreeWidget::mouseReleaseEvent(event);
        return;
    }
    // m_pressed is still set here only when no drag started.
    if (m_selectOnRelease && m_pressed) ApplyClick(m_pressed, event->modifiers());
    m_leftPress = false;
    m_selectOnRelease = false;
    m_pressed = nullptr;
    event->accept();
}

// A double click on an item opens or closes it; elsewhere the tree's own handling.
void CDirTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = ItemOnLabel(event->position().toPoint());
    if (!item || event->button() != Qt::LeftButton) {
        QTreeWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Any child, the placeholder included, lets the item toggle; expanding then rereads the folder
    // through OnExpanded.
    if (item->childCount() > 0) item->setExpanded(!item->isExpanded());
    // The base handler is not called, so this signal is emitted here for whatever listens for
    // double clicks.
    Q_EMIT itemDoubleClicked(item, 0);
    event->accept();
}

// --- keyboard ----------------------------------------------------------------------------------

void CDirTreeCtrl::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    QTreeWidgetItem* caret = currentItem();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // With no caret, either key goes to the first visible item.
        QTreeWidgetItem* target = !caret ? FirstVisible() : key == Qt::Key_Up ? itemAbove(caret) : itemBelow(caret);
        if (shift) {
            if (target) ShiftStep(target);
            // KeyDown is emitted even when there is no item to move to.
            Q_EMIT KeyDown(key);
        } else {
            // Without Shift, a multiple selection is cleared first and then the caret moves with
            // its selection. The caret, whether it moved or not, becomes the anchor.
            if (CountSelected() > 1) UnselectAllVisible();
            if (target) MoveCaret(target);
            m_anchor = currentItem();
        }
        event->accept();
        return;
    }
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        if (shift) {
            // The base handler moves the caret a page, and the range from the anchor to wherever
            // the caret lands is then selected.
            if (!m_anchor) m_anchor = caret;
            QTreeWidget::keyPressEvent(event);
            if (currentItem()) SelectRange(m_anchor ? m_anchor : currentItem(), currentItem());
            Q_EMIT SelectionDone();
        } else {
            if (CountSelected() > 1) UnselectAllVisible();
            KeyStep(event);
            m_anchor = currentItem();
        }
        return;
    }
    KeyStep(event);
}

// Shift with Up or Down: the caret moves one item and the range from the anchor
// to it is selected.
void CDirTreeCtrl::ShiftStep(QTreeWidgetItem* target) {
    // Without an anchor, the range starts at the caret, or at the target when there is no caret.
    if (!m_anchor) m_anchor = currentItem() ? currentItem() : target;
    SelectRange(m_anchor, target);
    Q_EMIT SelectionDone();
}

// The tree's own handling of a key; a caret it moves selects as a plain tree does.
void CDirTreeCtrl::KeyStep(QKeyEvent* event) {
    QTreeWidgetItem* before = currentItem();
    // Keys other than the arrows and pages handled above go to the tree's own handling. The
    // selection then follows the caret only if the caret moved.
    QTreeWidget::keyPressEvent(event);
    QTreeWidgetItem* after = currentItem();
    if (after && after != before) {
        if (before) before->setSelected(false);
        after->setSelected(true);
    }
}

// Selected items are drawn in another colour with and without the focus.
void CDirTreeCtrl::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    viewport()->update();
}

void CDirTreeCtrl::focusOutEvent(QFocusEvent* event) {
    QTreeWidget::focusOutEvent(event);
    viewport()->update();
}
