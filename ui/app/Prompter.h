#pragma once
// Every message box and every modal dialog of the window goes through one
// prompter. The program's prompter shows them; a test installs its own, which
// answers boxes and fills dialogs without a screen.
#include <QString>
#include <functional>

class QDialog;
class QMessageBox;
class QWidget;

namespace ui {

enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxButtons { Ok, OkCancel, YesNo };

// The answers, numbered as the system's boxes number them.
enum BoxAnswer { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

struct Box {
    QString caption;
    QString text;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // Shows the box and returns the answer.
    virtual int ShowBox(QWidget* parent, const Box& box);
    // Runs the dialog modally; QDialog::Accepted or QDialog::Rejected.
    virtual int RunDialog(QDialog* dialog);
    // Opens a file in the program the desktop associates with it; failed runs
    // when nothing could open it, at once or once the desktop has tried
    // (DesktopOpener.h).
    virtual void OpenWithDesktop(const QString& path, std::function<void()> failed);
};

// The box as a QMessageBox with the exact caption, icon, buttons and text,
// centred on its parent when shown (the caller owns it). Shared by the program's
// prompter and by tests that take a picture of a box.
QMessageBox* BuildMessageBox(QWidget* parent, const Box& box);
// The answer a pressed QMessageBox button stands for.
int AnswerOf(int standardButton);

// The prompter in force; null restores the program's own.
Prompter& CurrentPrompter();
void SetPrompter(Prompter* prompter);

// Shorthands through the prompter in force.
int MessageBox(QWidget* parent, const QString& text, const QString& caption, BoxIcon icon,
               BoxButtons buttons = BoxButtons::Ok);
// Runs the dialog, made to fit the screen first.
int RunModal(QDialog* dialog);

}  // namespace ui
