#pragma once
// The choosers behind the "..." buttons of the configuration dialogs: a folder
// ("请选择目录") and an existing file of a given kind. Both go through functions
// that a test can replace, since a file dialog cannot be answered offscreen.
#include <QString>
#include <functional>

class QWidget;

namespace ui {

// Returns the chosen folder, or empty when cancelled.
using FolderChooser = std::function<QString(QWidget* parent, const QString& title, const QString& startFolder)>;
// Returns the chosen existing file, or empty when cancelled. fileName is the name
// the dialog proposes ("*.exe"), filter the kinds it offers.
using FileChooser = std::function<QString(QWidget* parent, const QString& fileName, const QString& filter)>;

// Replaces the choosers; an empty function restores the desktop's dialog.
void SetFolderChooser(FolderChooser chooser);
void SetFileChooser(FileChooser chooser);

// A folder through the chooser in force, titled "请选择目录" and opened at
// startFolder; empty when cancelled.
QString ChooseFolder(QWidget* parent, const QString& startFolder);
// An existing file of one kind ("exe" or "wav"), through the chooser in force.
QString ChooseExistingFile(QWidget* parent, const QString& extension);

}  // namespace ui
