#pragma once
#include <QDialog>

class ManualCompress : public QDialog {
    Q_OBJECT

public:
    enum Kind { kCompress = 2, kDecompress = 3 };
    ManualCompress(int kind, QWidget* parent = nullptr);
};
