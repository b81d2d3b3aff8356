#pragma once
// What the dialog tests share: the mouse on an item of the directory tree, a path
// opened in the tree from the home folder (which the tests point at a temporary
// folder), files picked into a dialog's file list, and a station configured with
// contacts and business types.
#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QTreeWidgetItem>
#include <string>
#include <vector>

#include "dialogs/DirTreeCtrl.h"
#include "dialogs/FilePicker.h"
#include "support/UiTestSupport.h"

namespace uitest {

// A mouse event on the item's label, offset by the distance given.
inline void TreeMouse(CDirTreeCtrl& tree, QEvent::Type type, QTreeWidgetItem* item,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier, QPoint offset = {}) {
    tree.scrollToItem(item);
    const QPoint at = tree.visualItemRect(item).topLeft() + QPoint(12, 4) + offset;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, tree.viewport()->mapToGlobal(at), Qt::LeftButton, held, modifiers);
    QApplication::sendEvent(tree.viewport(), &event);
}

inline void TreeClick(CDirTreeCtrl& tree, QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    TreeMouse(tree, QEvent::MouseButtonPress, item, modifiers);
    TreeMouse(tree, QEvent::MouseButtonRelease, item, modifiers);
}

// The home folder's top item.
inline QTreeWidgetItem* HomeItem(CDirTreeCtrl& tree) {
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        if (tree.topLevelItem(i)->text(0) != QStringLiteral("/")) return tree.topLevelItem(i);
    return nullptr;
}

inline QTreeWidgetItem* ChildNamed(QTreeWidgetItem* item, const QString& name) {
    for (int i = 0; item && i < item->childCount(); ++i)
        if (item->child(i)->text(0) == name) return item->child(i);
    return nullptr;
}

// Opens the folders of a path below the home folder and returns its item.
inline QTreeWidgetItem* OpenInTree(CDirTreeCtrl& tree, const std::string& relative) {
    QTreeWidgetItem* item = HomeItem(tree);
    for (const QString& part : QString::fromStdString(relative).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!item) return nullptr;
        item->setExpanded(true);
        item = ChildNamed(item, part);
    }
    return item;
}

// Selects the items of these paths below the home folder (Ctrl-clicks) and
// presses ">>".
inline void PickFiles(CFilePicker& picker, const std::vector<std::string>& relatives) {
    CDirTreeCtrl& tree = *picker.Tree();
    std::vector<QTreeWidgetItem*> items;
    for (const auto& relative : relatives) items.push_back(OpenInTree(tree, relative));
    bool first = true;
    for (QTreeWidgetItem* item : items) {
        if (!item) continue;
        TreeClick(tree, item, first ? Qt::NoModifier : Qt::ControlModifier);
        first = false;
    }
    Press(&picker, "AddFileButton");
}

inline QStringList ListTexts(const QListWidget& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
    return texts;
}

}  // namespace uitest
