#pragma once
// What the contact dialog and the business-type dialog share: a record's send and
// receive folders ("收发路径设置"), its send schedule ("时间设置"), the scan of
// yesterday's send folder ("扫描前一天目录设置") and compression ("压缩设置"), the
// OK and Cancel buttons, and the checks of the folders.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "config/ConfigText.h"
#include "config/FolderContainment.h"
#include "config/PathRow.h"
#include "config/SendScheduleGroup.h"
#include "config/TimePointGroup.h"

class QGroupBox;
class QVBoxLayout;
class CConfigPropSheet;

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
    // The same against every record of a list but the one at skip.
    template <class Record>
    bool CheckClashes(const std::vector<Record>& records, int skip, const ClashForm& form,
                      const ClashMessages& messages) {
        for (size_t i = 0; i < records.size(); ++i) {
            if (static_cast<int>(i) == skip) continue;
            if (!CheckClash(records[i].SendPath, records[i].SubDir, form, messages)) return false;
        }
        return true;
    }
    // Timed mode needs at least one time; false after the box otherwise.
    bool TakeSendMode(int& sendMode, std::vector<int>& times);
    bool IndexInRange(int count) const { return m_nIndex >= -1 && m_nIndex < count; }

    // The fields a contact and a business type share: folders, schedule,
    // yesterday's scan and compression.
    template <class Record>
    void ShowShared(const Record& r);
    // Takes them back into r; false when timed mode has no time.
    template <class Record>
    bool TakeShared(Record& r);
    // The record's name against the others (name is its id or type name): a new
    // record may take the place of one of its name after Yes to overwrite; an
    // existing one may not take another's name (taken). One that keeps its name and
    // changes its receive folder has repath called with the stored record. Folders
    // are Linux names, so a change of letter case is a change of folder.
    template <class Record>
    bool CheckUniqueName(const std::vector<Record>& records, std::string Record::*name, QLineEdit* edit,
                         const QString& overwrite, const QString& taken,
                         const std::function<void(const Record&)>& repath);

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

template <class Record>
void CFolderRecordDlg::ShowShared(const Record& r) {
    m_sendPath->SetText(ui::FromStd(r.SendPath));
    m_recvPath->SetText(ui::FromStd(r.RecvPath));
    m_subDir->setChecked(r.SubDir != 0);
    m_schedule->SetValues(ScheduleOf(r));
    m_replace->SetValues(r.ReplaceDate, r.ReplaceHourMinPoint);
    m_compress->setChecked(r.Compress != 0);
}

template <class Record>
bool CFolderRecordDlg::TakeShared(Record& r) {
    r.SendPath = ui::ToStd(SendFolder());
    r.RecvPath = ui::ToStd(RecvFolder());
    r.SubDir = SubDir();
    const SendSchedule s = m_schedule->Values();
    r.ScanTime = s.scanTime;
    r.BeginTime = s.BeginTime();
    r.EndTime = s.EndTime();
    r.SendScanFreq = s.scanFreq;
    r.ReplaceDate = static_cast<uint8_t>(m_replace->Flag());
    r.ReplaceHourMinPoint = m_replace->Point();
    r.Compress = static_cast<uint8_t>(m_compress->isChecked() ? 1 : 0);
    return TakeSendMode(r.SendMode, r.TimerSendTimes);
}

template <class Record>
bool CFolderRecordDlg::CheckUniqueName(const std::vector<Record>& records, std::string Record::*name,
                                       QLineEdit* edit, const QString& overwrite, const QString& taken,
                                       const std::function<void(const Record&)>& repath) {
    const std::string wanted = ui::ToStd(edit->text());
    const std::string recv = ui::ToStd(RecvFolder());
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].*name != wanted) continue;
        const int at = static_cast<int>(i);
        if (m_nIndex == -1) {
            if (!ui::AskYes(this, overwrite)) {
                edit->setFocus();
                return false;
            }
            m_nIndex = at;
            return true;
        }
        if (at != m_nIndex) return ui::Refuse(this, taken, edit);
        if (records[i].RecvPath != recv) repath(records[i]);
    }
    return true;
}
