#pragma once
// "用户详细设置": one contact of the sheet, new (index -1) or existing. OK checks
// the record against the others and the business types and stores it in the
// sheet's contacts; a changed receive folder of an existing contact re-points the
// contact's unfinished receive tasks at once.
#include "config/FolderRecordDlg.h"
#include "engine/config/LinkUserInfo.h"

class QLineEdit;
class QPushButton;
class CDetailPropPage;

class CDetailDlg : public CFolderRecordDlg {
    Q_OBJECT

public:
    CDetailDlg(CConfigPropSheet* sheet, CDetailPropPage* page, int index);

    void accept() override;   // OnOK

private:
    void OnInitDialog();
    void ShowRecord(const CLinkUserInfo& u);
    // "根据规则生成或者修改设置": the folders from the default rules with this
    // contact's id and short name, and the default schedule.
    void OnApplyPathRules();
    bool CheckNames();
    bool CheckFolderClashes();
    bool CheckUniqueness();
    bool CheckTimes();
    bool BuildRecord(CLinkUserInfo& u);

    CDetailPropPage* m_page;
    QLineEdit* m_userId;
    QLineEdit* m_userName;
    QPushButton* m_applyRules;
    CTimePointGroup* m_force;
};
