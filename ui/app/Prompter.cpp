/*
 * Implements the program's prompter and the shorthands that go through whichever prompter is in
 * force. SetPrompter swaps the pointer that CurrentPrompter reads, and the static program prompter
 * is the fallback, so a null never leaves the pointer empty. MessageBox closes the start-up splash
 * first, and RunModal attaches the screen-fit keeper, whatever prompter then answers.
 */
#include "app/Prompter.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <utility>

#include "app/DesktopOpener.h"
#include "app/ScreenFit.h"
#include "app/StartupSplash.h"

namespace ui {

namespace {

Prompter s_programPrompter;
Prompter* s_prompter = &s_programPrompter;

QMessageBox::Icon ToQtIcon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Information: return QMessageBox::Information;
        case BoxIcon::Warning: return QMessageBox::Warning;
        case BoxIcon::Error: return QMessageBox::Critical;
        case BoxIcon::Question: return QMessageBox::Question;
        // None, like any value outside the enumerators, falls through to no icon.
        case BoxIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case BoxButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case BoxButtons::Ok: break;
    }
    return QMessageBox::Ok;
}

}  // namespace

QMessageBox* BuildMessageBox(QWidget* parent, const Box& box) {
    // The box is parented to the given widget, so Qt frees it with that widget if nothing else
    // does; ShowBox deletes it itself once exec returns.
    auto* message = new QMessageBox(ToQtIcon(box.icon), box.caption, box.text, ToQtButtons(box.buttons), parent);
    message->setTextFormat(Qt::PlainText);   // texts may hold names from outside
    // This only attaches a keeper; the box is centred on its owner when it is shown.
    FitIntoScreen(message);
    // The buttons speak the window's language.
    const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } texts[] = {{QMessageBox::Ok, "确定"}, {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是"}, {QMessageBox::No, "否"}};
    // A button the box does not have is null and skipped, so an Ok-only box renames just its Ok
    // button.
    for (const auto& t : texts)
        if (QAbstractButton* button = message->button(t.button)) button->setText(QString::fromUtf8(t.text));
    return message;
}

int AnswerOf(int standardButton) {
    switch (standardButton) {
        case QMessageBox::Ok: return kAnswerOk;
        case QMessageBox::Yes: return kAnswerYes;
        case QMessageBox::No: return kAnswerNo;
        // Any button not listed, Cancel included, reads as cancel.
        default: return kAnswerCancel;
    }
}

int Prompter::ShowBox(QWidget* parent, const Box& box) {
    QMessageBox* message = BuildMessageBox(parent, box);
    // exec returns the pressed standard button, which AnswerOf maps; for example, Yes gives
    // kAnswerYes, 6.
    const int pressed = message->exec();
    delete message;
    return AnswerOf(pressed);
}

int Prompter::RunDialog(QDialog* dialog) { return dialog->exec(); }

void Prompter::OpenWithDesktop(const QString& path, std::function<void()> failed) {
    OpenWithDesktopOpener(path, std::move(failed));
}

Prompter& CurrentPrompter() { return *s_prompter; }

void SetPrompter(Prompter* prompter) { s_prompter = prompter ? prompter : &s_programPrompter; }

int MessageBox(QWidget* parent, const QString& text, const QString& caption, BoxIcon icon, BoxButtons buttons) {
    // The start-up's splash stays above every window: a box under it would wait
    // unseen (the first start's "no configuration" box did).
    CloseStartupSplash();
    return CurrentPrompter().ShowBox(parent, Box{caption, text, icon, buttons});
}

int RunModal(QDialog* dialog) {
    // The keeper is attached before the prompter runs the dialog, so a test prompter that never
    // shows it still leaves it with one.
    FitIntoScreen(dialog);
    return CurrentPrompter().RunDialog(dialog);
}

}  // namespace ui
