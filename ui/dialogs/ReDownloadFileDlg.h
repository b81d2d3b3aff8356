#pragma once
#include <QDialog>

class CReDownloadFileDlg : public QDialog {
    Q_OBJECT

public:
    explicit CReDownloadFileDlg(QWidget* parent = nullptr);
};
