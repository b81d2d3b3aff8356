#pragma once
// "About mirvo": the product title, edition, version and dates, and the maker's
// line with its link.
#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // The maker's link: the program's description opened with the desktop; a
    // box says when it is not there or nothing could open it.
    void OpenLink();
};

// The program's description, README.md in share/doc/mirvo beside the program's
// folder: where an install puts it, and where the build puts a copy.
QString AboutPagePath(const QString& programDir);
