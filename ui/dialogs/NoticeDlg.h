#pragma once
// "主站通知": a modeless window that shows a notice file the hub sent.
#include <QDialog>
#include <string>

class CNoticeDlg : public QDialog {
    Q_OBJECT

public:
    explicit CNoticeDlg(QWidget* parent = nullptr);
    void SetNoticePath(const std::string& path) { m_sNoticePath = path; }
    const std::string& NoticePath() const { return m_sNoticePath; }
    // Builds the window's contents; false when it cannot be made.
    bool Create();

private:
    std::string m_sNoticePath;
};
