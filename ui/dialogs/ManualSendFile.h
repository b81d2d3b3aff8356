#pragma once
// "手工发送文件": files picked in a directory tree go to chosen contacts, or to
// every contact linked to a chosen business type, as send tasks of today's send
// task database (ManualSendTasks makes them).
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class CFilePicker;
class CountingCrc32;
class ManualSendTasks;
struct CLinkUserInfo;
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
    // OK: the files' checksums are read (the window's events run meanwhile), then
    // the tasks are made and one box tells what was added and which files were
    // not, and why; the dialog stays open when nothing could be started, the
    // reads were cancelled or the send had to stop.
    void accept() override;
    // Not while the checksums are read: the dialog goes only after its OK is done.
    void reject() override;

protected:
    // The calculator the checksums are read with.
    virtual std::shared_ptr<CountingCrc32> NewChecksumReader();

private:
    // One contact the files go to, and how.
    struct Recipient {
        const CLinkUserInfo* contact;
        std::string type;   // the business type's name; empty to chosen contacts
        bool compress;
        bool groupSend;
    };
    void FillContacts();
    void FillBusinessTypes();
    // The contacts of the business type named (at least one), or the chosen
    // ones; false (after its box) when the dialog stays open.
    bool RecipientsOfType(const std::string& name, std::vector<Recipient>& out);
    bool ChosenRecipients(ManualSendTasks& tasks, std::vector<Recipient>& out);
    // False when the user cancelled the reads.
    bool ReadFileChecksums(ManualSendTasks& tasks);

    CFilePicker* m_files;
    QTableWidget* m_contacts;
    QTableWidget* m_recipients;
    QComboBox* m_types;
    QCheckBox* m_groupSend;
    bool m_reading = false;   // the checksums of an OK are being read
};
