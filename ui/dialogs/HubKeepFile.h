#pragma once
// "配置主站保留文件选项": whether the hub keeps the station's files. OK stores the
// choice in the engine and sends it to the hub.
#include <QDialog>

class QCheckBox;

class CHubKeepFile : public QDialog {
    Q_OBJECT

public:
    explicit CHubKeepFile(QWidget* parent = nullptr);

    QCheckBox* KeepCheck() const { return m_keep; }

    void accept() override;

private:
    QCheckBox* m_keep;
};
