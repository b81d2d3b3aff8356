#pragma once
// What the contact dialog and the business-type dialog share: a record's send and
// receive folders ("收发路径设置"), its send schedule ("时间设置"), the scan of
// yesterday's send folder ("扫描前一天目录设置") and compression ("压缩设置"), the
// OK and Cancel buttons, and the checks of the folders.
#include <QDialog>
#include <QString>
#include <vector>

#include "config/FolderContainment.h"
#include "config/SendScheduleGroup.h"

class QCheckBox;
class QGroupBox;
class QVBoxLayout;
class CConfigPropSheet;
class CPathRow;
class CTimePointGroup;

class CFolderRecordDlg : public QDialog {
    Q_OBJECT

public:
    int m_nIndex;   // the record edited; -1 for a new one

protected:
    // The caption gets "--添加" for a new record and "--修改" otherwise.
    CFolderRecordDlg(CConfigPropSheet* sheet, QWidget* owner, int index, const QString& caption,
                     const QString& untilText, const QString& objectName);

    // Lays the dialog out: the record's own groups first, then the folders; the
    // schedule, yesterday's scan and the groups of after in the second column.
    void AssembleLayout(const std::vector<QWidget*>& first, const std::vector<QWidget*>& after);

    // "<CUSTOM>" (the wildcard filled in by hand) must not be left in a folder.
    bool CheckCustomWildcards();
    // The send folder, trimmed: empty only after Yes to the question, and no
    // longer than the file keeps.
    bool CheckSendFolder();
    // The receive folder, trimmed: never empty, no longer than the file keeps.
    bool CheckRecvFolder();
    // The send folder against another record's; false after the box of the clash.
    struct ClashMessages {
        QString thisHolds, otherHolds, same;
    };
    bool CheckClash(const std::string& other, int otherSubDir, const ClashForm& form,
                    const ClashMessages& messages);
    // Timed mode needs at least one time; false after the box otherwise.
    bool TakeSendMode(int& sendMode, std::vector<int>& times);
    bool IndexInRange(int count) const { return m_nIndex >= -1 && m_nIndex < count; }

    QString SendFolder() const;
    QString RecvFolder() const;
    int SubDir() const;

    CConfigPropSheet* m_pSheet;
    QGroupBox* m_pathGroup;
    QVBoxLayout* m_pathColumn;   // room for the record's own options under the folders
    CPathRow* m_sendPath;
    CPathRow* m_recvPath;
    QCheckBox* m_subDir;
    CSendScheduleGroup* m_schedule;
    CTimePointGroup* m_replace;
    QCheckBox* m_compress;
    QGroupBox* m_compressGroup;
};
