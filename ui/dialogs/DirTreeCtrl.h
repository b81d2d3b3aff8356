#pragma once
// The file chooser of the manual send and manual compress dialogs: the file
// system's root and the user's home folder at the top, folders (and files) below,
// each folder read only when it is expanded and read again at every expansion.
// Several items can be selected the way a list selects: a click selects one item,
// Ctrl toggles one, Shift selects the range from the anchor; the dialogs read the
// selected items in display order.
//
// The selection is the items' own selected state; the caret is the tree's
// current item. Qt's own selection handling is off (NoSelection), so no click or
// key changes the selection except through the rules here.
#include <QFileIconProvider>
#include <QPoint>
#include <QString>
#include <QTreeWidget>

class CDirTreeCtrl : public QTreeWidget {
    Q_OBJECT

public:
    explicit CDirTreeCtrl(QWidget* parent = nullptr);

    // Clears the tree and lists the top folders; files are listed too when
    // showFiles. False when no top folder could be listed.
    bool ShowDrives(bool showFiles);

    // The visible items that are selected, counted and walked in display order.
    int CountSelected() const;
    QTreeWidgetItem* FirstSelected() const;
    QTreeWidgetItem* NextSelected(QTreeWidgetItem* item) const;
    // The full local path of an item ("/" for the root).
    QString GetItemPath(const QTreeWidgetItem* item) const;

    // A click with this key state applied to item, as the mouse applies it.
    void ApplyClick(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers);
    // Selects the visible items from one item to the other, both included, and
    // unselects every other visible item; the second becomes the caret.
    void SelectRange(QTreeWidgetItem* from, QTreeWidgetItem* to);

    QTreeWidgetItem* Anchor() const { return m_anchor; }
    // Without drags, a press and move never reports DragStarted.
    void SetNoDrag(bool noDrag) { m_noDrag = noDrag; }

Q_SIGNALS:
    // Before a Ctrl-click changes the selection.
    void SelectionChanging(QTreeWidgetItem* item);
    // Once a selection step is complete.
    void SelectionDone();
    // The pointer moved away from an item pressed with the left button.
    void DragStarted(QTreeWidgetItem* item);
    // Up or Down with Shift, which the control handles itself.
    void KeyDown(int key);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QTreeWidgetItem* InsertPathItem(QTreeWidgetItem* parent, const QString& path, const QString& text);
    bool HasEntries(const QString& folder) const;
    void FillFolder(QTreeWidgetItem* item, const QString& folder);
    void OnExpanded(QTreeWidgetItem* item);
    void OnCollapsed(QTreeWidgetItem* item);
    void RemoveChildren(QTreeWidgetItem* item);
    static void AddPlaceholder(QTreeWidgetItem* item);
    // The item under the point when the point is on its icon or label.
    QTreeWidgetItem* ItemOnLabel(const QPoint& point) const;
    QTreeWidgetItem* FirstVisible() const;
    void UnselectAllVisible();
    void MoveCaret(QTreeWidgetItem* item);
    void ShiftStep(QTreeWidgetItem* target);
    void KeyStep(QKeyEvent* event);

    QFileIconProvider m_icons;
    QTreeWidgetItem* m_anchor = nullptr;
    QTreeWidgetItem* m_pressed = nullptr;   // the item a left press fell on, until release or drag
    QPoint m_pressPoint;
    bool m_leftPress = false;               // the left button went down on an item
    bool m_selectOnRelease = false;
    bool m_showFiles = false;
    bool m_noDrag = false;
};
