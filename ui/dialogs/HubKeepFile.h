#pragma once
#include <QDialog>

class CHubKeepFile : public QDialog {
    Q_OBJECT

public:
    explicit CHubKeepFile(QWidget* parent = nullptr);
};
