#pragma once
#include <QDialog>

class ManualSendFile : public QDialog {
    Q_OBJECT

public:
    explicit ManualSendFile(QWidget* parent = nullptr);
};
