#pragma once
// The file-choosing half of the manual send and manual compress dialogs: the
// directory tree in its group, ">>" to add the tree's selection to the file list,
// "<<" to take the selected entry off it, and the list of full paths (the newest
// at the top).
#include <QWidget>
#include <string>
#include <vector>

class CDirTreeCtrl;
class QListWidget;

class CFilePicker : public QWidget {
    Q_OBJECT

public:
    CFilePicker(const QString& treeTitle, QWidget* parent);

    CDirTreeCtrl* Tree() const { return m_tree; }
    QListWidget* List() const { return m_list; }
    // The chosen paths from the top of the list.
    std::vector<std::string> Paths() const;

    void OnAddFiles();
    void OnRemoveFile();

private:
    CDirTreeCtrl* m_tree;
    QListWidget* m_list;
};
