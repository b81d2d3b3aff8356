#pragma once
// "About mirvo": the product title, edition, version and dates, and the maker's
// line with its link.
#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // The maker's link: the program's description (README.md in share/doc/mirvo
    // beside the program) opened with the desktop.
    void OpenLink();
};
