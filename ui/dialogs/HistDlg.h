#pragma once
#include <QDialog>

class CHistDlg : public QDialog {
    Q_OBJECT

public:
    explicit CHistDlg(QWidget* parent = nullptr);
};
