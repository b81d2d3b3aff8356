/*
 * Lays out a directory tree on the left, add and remove buttons in the middle and a list of chosen
 * paths on the right, with the tree and the list sharing the width equally. The add button runs
 * OnAddFiles, which copies the tree's selected paths into the list. The remove button runs
 * OnRemoveFile, which drops one entry from the list. Paths reads the list back from top to bottom
 * as UTF-8 strings.
 */
#include "dialogs/FilePicker.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Prompter.h"
#include "dialogs/DialogKit.h"
#include "dialogs/DirTreeCtrl.h"

using namespace dialogs;

CFilePicker::CFilePicker(const QString& treeTitle, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(treeTitle, this);
    auto* groupLayout = new QVBoxLayout(group);
    m_tree = new CDirTreeCtrl(group);
    groupLayout->addWidget(m_tree);
    row->addWidget(group, 3);

    auto* buttons = new QVBoxLayout;
    // Stretches above and below keep the two buttons centred vertically between the tree and the
    // list.
    buttons->addStretch();
    QPushButton* add = MakeButton(this, QStringLiteral(">>"), "AddFileButton");
    QPushButton* remove = MakeButton(this, QStringLiteral("<<"), "RemoveFileButton");
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    row->addLayout(buttons);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("FileList"));
    row->addWidget(m_list, 3);

    connect(add, &QPushButton::clicked, this, &CFilePicker::OnAddFiles);
    connect(remove, &QPushButton::clicked, this, &CFilePicker::OnRemoveFile);
    m_tree->ShowDrives(true);
}

std::vector<std::string> CFilePicker::Paths() const {
    std::vector<std::string> paths;
    for (int i = 0; i < m_list->count(); ++i) paths.push_back(ToUtf8(m_list->item(i)->text()));
    return paths;
}

// Folders can be added too; what the dialog does with the list refuses them.
void CFilePicker::OnAddFiles() {
    if (m_tree->CountSelected() == 0) {
        ui::MessageBox(this, QStringLiteral("请先选择文件,然后添加"), QStringLiteral("错误"), ui::BoxIcon::Error);
        return;
    }
    // Each selected path is inserted at row 0, so several items picked at once end up in the list
    // in the reverse of the order the tree yields them.
    for (QTreeWidgetItem* item = m_tree->FirstSelected(); item; item = m_tree->NextSelected(item)) {
        const QString path = m_tree->GetItemPath(item);
        // Duplicates are matched exactly and case-sensitively. Each duplicate gets its own warning
        // box, and the rest of the selection is still added.
        if (!m_list->findItems(path, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
            ui::MessageBox(this, QStringLiteral("文件[%1]已经存在，跳过").arg(path), QStringLiteral("提示"),
                           ui::BoxIcon::Warning);
            continue;
        }
        m_list->insertItem(0, path);
    }
}

void CFilePicker::OnRemoveFile() {
    const int row = m_list->currentRow();
    // Removal needs the current row to be selected as well. takeItem hands the item over to the
    // caller, so it is deleted here.
    if (row >= 0 && m_list->item(row)->isSelected()) delete m_list->takeItem(row);
}
