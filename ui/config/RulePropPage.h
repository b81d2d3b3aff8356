#pragma once
// "默认收发规则配置": the station's default send and receive folder rules and send
// schedule, kept in the sheet's configuration, and, when they change, copied into
// every contact on request. A plain dialog the contact page opens.
#include <QDialog>
#include <QString>

#include "config/SendScheduleGroup.h"

class QCheckBox;
class CConfigPropSheet;
class CDetailPropPage;
class CPathRow;

class CRulePropPage : public QDialog {
    Q_OBJECT

public:
    CRulePropPage(CConfigPropSheet* sheet, CDetailPropPage* page);

    void accept() override;   // OnOK ("确定(&K)")

    // 1 when the dialog's values differ from the sheet's configuration.
    int IsChanged() const;
    // 0 after storing the values into the sheet's configuration; -1 (send rule),
    // -2 (receive rule), -3 (send interval), -4 (receive interval or no times) or
    // -5 (scan window) after the box of the failed check.
    int SaveToSheet();
    // Rewrites every contact's schedule and folders from the defaults. A contact
    // whose folders would come out longer than the file keeps them keeps its old
    // folders; those are named in one warning.
    void ApplyToContacts();
    void OnWildcardHelp();

private:
    void OnInitDialog();
    QString SendRule() const;
    QString RecvRule() const;
    int CheckRule(CPathRow* row, const QString& emptyQuestion, int result);

    CConfigPropSheet* m_pSheet;
    CDetailPropPage* m_page;
    CPathRow* m_sendRule;
    CPathRow* m_recvRule;
    QCheckBox* m_subDir;
    CSendScheduleGroup* m_schedule;
    int m_recvScanFreq = 1;   // carried: no control shows it
};
