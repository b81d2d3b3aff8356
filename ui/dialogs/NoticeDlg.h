#pragma once
// "主站通知": a modeless window that shows a notice file the hub sent, as plain
// text, and tells the hub the notice was read when its box is ticked at OK. The
// frame owns it: it opens it on the engine's post and deletes it once finished.
#include <QDialog>
#include <string>

class QCheckBox;
class QPlainTextEdit;

class CNoticeDlg : public QDialog {
    Q_OBJECT

public:
    explicit CNoticeDlg(QWidget* parent = nullptr);
    void SetNoticePath(const std::string& path) { m_sNoticePath = path; }
    const std::string& NoticePath() const { return m_sNoticePath; }
    // Shows the notice file's text; false when the window cannot be made.
    bool Create();

    QPlainTextEdit* Text() const { return m_text; }
    QCheckBox* ConfirmCheck() const { return m_confirm; }

    // OK: the confirmation when the box is ticked, then the window closes.
    void accept() override;

private:
    std::string m_sNoticePath;
    QPlainTextEdit* m_text;
    QCheckBox* m_confirm;
};
