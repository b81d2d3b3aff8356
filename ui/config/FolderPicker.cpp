/*
 * Opens folder and file dialogs through two replaceable std::function choosers held in
 * function-local statics, which start as the desktop QFileDialog versions. The public Choose
 * functions call whichever chooser is in force.
 */
#include "config/FolderPicker.h"

#include <QFileDialog>

namespace ui {

namespace {

QString DesktopFolderChooser(QWidget* parent, const QString& title, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
}

QString DesktopFileChooser(QWidget* parent, const QString& fileName, const QString& filter) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(filter);
    dialog.selectFile(fileName);
    // A cancelled dialog, or one that returns no file, gives an empty string; otherwise the first
    // selected file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

FolderChooser& CurrentFolderChooser() {
    static FolderChooser chooser = DesktopFolderChooser;
    return chooser;
}

FileChooser& CurrentFileChooser() {
    static FileChooser chooser = DesktopFileChooser;
    return chooser;
}

}  // namespace

void SetFolderChooser(FolderChooser chooser) {
    // An empty function puts back the desktop chooser, so the static never holds an empty function
    // to call.
    CurrentFolderChooser() = chooser ? std::move(chooser) : FolderChooser(DesktopFolderChooser);
}

void SetFileChooser(FileChooser chooser) {
    CurrentFileChooser() = chooser ? std::move(chooser) : FileChooser(DesktopFileChooser);
}

QString ChooseFolder(QWidget* parent, const QString& startFolder) {
    return CurrentFolderChooser()(parent, QStringLiteral("请选择目录"), startFolder);
}

QString ChooseExistingFile(QWidget* parent, const QString& extension) {
    // For "wav" the filter is "wav files (*.wav);;All Files (*)" and the proposed name is "*.wav".
    const QString filter = QStringLiteral("%1 files (*.%1);;All Files (*)").arg(extension);
    return CurrentFileChooser()(parent, QStringLiteral("*.") + extension, filter);
}

}  // namespace ui
