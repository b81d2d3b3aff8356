#pragma once
// "历史收发信息查询": the sent and received files of a chosen day, read from that
// day's two task database files. It changes nothing: the files are read through
// a read-only reader, so looking at today's never gets in the engine's way.
#include <QDialog>

class QDateEdit;
class QLabel;
class QTableWidget;
struct FileTaskRecord;

class CHistDlg : public QDialog {
    Q_OBJECT

public:
    explicit CHistDlg(QWidget* parent = nullptr);

    QDateEdit* DateEdit() const { return m_date; }
    QTableWidget* SendList() const { return m_sendList; }
    QTableWidget* RecvList() const { return m_recvList; }

    void OnQuery();
    // Fills both lists from the day's files; date is "yyyymmdd".
    void QueryHistory(const QString& date);

private:
    enum class FileResult { kRead, kMissing, kStop };
    FileResult ReadDayFile(const std::string& name);
    void AddRecord(const FileTaskRecord& record);

    QDateEdit* m_date;
    QTableWidget* m_sendList;
    QTableWidget* m_recvList;
    QLabel* m_sendLabel;
    QLabel* m_recvLabel;
};
