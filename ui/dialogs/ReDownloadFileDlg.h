#pragma once
// "重新下载主站文件": the station and the day whose files the hub is to send again.
// OK stores both in the engine; the frame then sends the request.
#include <QDialog>

class QDateEdit;
class QLineEdit;

class CReDownloadFileDlg : public QDialog {
    Q_OBJECT

public:
    explicit CReDownloadFileDlg(QWidget* parent = nullptr);

    QLineEdit* UserEdit() const { return m_user; }
    QDateEdit* DateEdit() const { return m_date; }

    void accept() override;

private:
    QLineEdit* m_user;
    QDateEdit* m_date;
};
