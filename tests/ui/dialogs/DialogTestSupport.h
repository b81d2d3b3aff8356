#pragma once
// What the dialog tests share: the mouse on an item of the directory tree, a path
// opened in the tree from the home folder (which the tests point at a temporary
// folder), files picked into a dialog's file list, a station configured with
// contacts and business types, and files' CRC32 and paths of a given length.
#include <zlib.h>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QTreeWidgetItem>
#include <string>
#include <vector>

#include <QTableWidget>
#include <functional>
#include <ostream>

#include "dialogs/DirTreeCtrl.h"
#include "dialogs/FilePicker.h"
#include "engine/wire/HubTextLimit.h"
#include "support/FrameFixture.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

// Failures show Qt's text as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace uitest {

inline uint32_t Crc32Of(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A path of exactly `bytes` bytes in the hub's code page for a file in folder:
// Chinese characters (two bytes there, three in UTF-8), then ASCII to make up the count.
inline std::string PathOfBytes(const std::string& folder, long bytes) {
    std::string path = folder + "/";
    while (HubByteLength(path + "长") + 5 <= bytes) path += "长";
    while (HubByteLength(path) + 4 < bytes) path += "x";
    return path + ".txt";
}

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

// Selects these rows of a report list (and only these).
inline void SelectRows(QTableWidget& list, const std::vector<int>& rows) {
    list.clearSelection();
    for (int row : rows)
        list.selectionModel()->select(list.model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

inline QStringList Column(const QTableWidget& list, int column) {
    QStringList texts;
    for (int r = 0; r < list.rowCount(); ++r) texts << (list.item(r, column) ? list.item(r, column)->text() : QString());
    return texts;
}

struct DialogContact {
    std::string id;
    std::string name;
    int compress = 0;
};
struct DialogBusinessType {
    std::string name;
    std::string linkUsers;   // comma-separated station ids
    int compress = 0;
    int multSend = 0;
};

// A frame started in a station folder whose home folder (the directory tree's
// second top entry) is a temporary folder of the test's files, and the dialog a
// command opens handed to the test.
class DialogFixture : public FrameFixture {
protected:
    // Station userId with these contacts and business types; hubPorts empty: no hub.
    void Configure(const std::string& userId, const std::vector<DialogContact>& contacts,
                   const std::vector<DialogBusinessType>& types = {}, const std::vector<uint16_t>& hubPorts = {}) {
        std::string ids, names, detail, advn;
        for (const auto& c : contacts) {
            ids += (ids.empty() ? "" : ",") + c.id;
            detail += "[" + c.id + "]\nUserName=" + c.name + "\nSendPath=" + folder.Root() + "/out/" + c.id +
                      "\nRecvPath=" + folder.Root() + "/in/" + c.id + "\nCompress=" + std::to_string(c.compress) +
                      "\n";
        }
        for (const auto& t : types) {
            names += (names.empty() ? "" : ",") + t.name;
            advn += "[" + t.name + "]\nLinkUsers=" + t.linkUsers + "\nSendPath=" + folder.Root() + "/out/" +
                    t.name + "\nRecvPath=" + folder.Root() + "/in/" + t.name +
                    "\nCompress=" + std::to_string(t.compress) + "\nMultSend=" + std::to_string(t.multSend) + "\n";
        }
        folder.WriteConfig(userId, hubPorts, "LinkUsers=" + ids + "\nAdvnTypes=" + names + "\n");
        testing_support::WriteFile(folder.CfgDir() + "/detail.ini", detail);
        testing_support::WriteFile(folder.CfgDir() + "/advn.ini", advn);
    }

    // Starts the frame and lets its log-on attempt (answered as the fixture's
    // prompter says) run first.
    void Start() {
        StartFrame();
        WaitForStartupLogin();
    }

    // Runs a command and hands the dialog of type D that it opens to fill; every
    // other dialog is rejected. The dialog's result.
    template <class D>
    int Open(const std::function<void()>& command, const std::function<void(D&)>& fill) {
        int result = -1;
        prompter.onDialog = [&](QDialog* dialog) {
            if (auto* d = qobject_cast<D*>(dialog)) {
                fill(*d);
                result = dialog->result();
            } else {
                dialog->reject();
            }
            return dialog->result();
        };
        command();
        EXPECT_NE(result, -1) << "the command opened no " << D::staticMetaObject.className();
        prompter.onDialog = nullptr;
        return result;
    }

    std::string Home(const std::string& relative) const { return home.Path() + "/" + relative; }

    testing_support::TempDir home;
    testing_support::ScopedEnv homeEnv{"HOME", home.Path()};
};

}  // namespace uitest
