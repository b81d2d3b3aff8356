#pragma once
// "手工发送文件": files picked in a directory tree go to chosen contacts, or to
// every contact linked to a chosen business type, as send tasks of today's send
// task database (ManualSendTasks makes them).
#include <QDialog>
#include <string>

class CFilePicker;
class ManualSendTasks;
class QCheckBox;
class QComboBox;
class QTableWidget;

class ManualSendFile : public QDialog {
    Q_OBJECT

public:
    explicit ManualSendFile(QWidget* parent = nullptr);

    CFilePicker* Files() const { return m_files; }
    QTableWidget* Contacts() const { return m_contacts; }
    QTableWidget* Recipients() const { return m_recipients; }
    QComboBox* BusinessTypes() const { return m_types; }

    void OnAddContacts();
    void OnRemoveContacts();
    void OnBusinessTypeChanged();
    // OK: the tasks are made; the dialog stays open when nothing could be started
    // or the send had to stop.
    void accept() override;

private:
    void FillContacts();
    void FillBusinessTypes();
    // The send by the business type named; false when the dialog stays open.
    bool SendByBusinessType(const std::string& name, ManualSendTasks& tasks);
    bool SendToRecipients(ManualSendTasks& tasks);

    CFilePicker* m_files;
    QTableWidget* m_contacts;
    QTableWidget* m_recipients;
    QComboBox* m_types;
    QCheckBox* m_groupSend;
};
