#pragma once
// The choosers behind the "..." buttons of the configuration dialogs: a folder
// ("请选择目录") and an existing file of a given kind. Both go through functions
// that a test can replace, since a file dialog cannot be answered offscreen.
#include <QString>
#include <functional>

class QWidget;

// One folder choice: the browse buttons set the initial folder (the text of the
// edit beside them) and the title, call Browse and, on 1, take m_sPath.
class CFolderPicker {
public:
    virtual ~CFolderPicker() = default;

    // 1 when a folder was chosen (its full path is then in m_sPath), 0 when the
    // user cancelled.
    int Browse(QWidget* parent = nullptr);

    QString m_sPath;
    QString m_sRoot;            // where the chooser starts when no initial folder is given
    QString m_sInitialFolder;   // selected when the chooser opens; empty for none
    QString m_sTitle;           // "打开" when empty
};

namespace ui {

// Returns the chosen folder, or empty when cancelled.
using FolderChooser = std::function<QString(QWidget* parent, const QString& title, const QString& startFolder)>;
// Returns the chosen existing file, or empty when cancelled. fileName is the name
// the dialog proposes ("*.exe"), filter the kinds it offers.
using FileChooser = std::function<QString(QWidget* parent, const QString& fileName, const QString& filter)>;

// Replaces the choosers; an empty function restores the desktop's dialog.
void SetFolderChooser(FolderChooser chooser);
void SetFileChooser(FileChooser chooser);

// An existing file of one kind ("exe" or "wav"), through the chooser in force.
QString ChooseExistingFile(QWidget* parent, const QString& extension);

// The title every browse button of the configuration gives the folder chooser.
inline const QString kChooseFolderTitle = QStringLiteral("请选择目录");

}  // namespace ui
