#pragma once
// "业务类型设置": one business type of the sheet, new (index -1) or existing: a
// name, a description, the contacts its files go to (moved between two lists
// with ">>" and "<<"), its folders and schedule, group send. OK checks it
// against the contacts and the other business types and stores it; a changed
// receive folder of an existing type re-points its unfinished receive tasks.
#include <string>
#include <vector>

#include "config/FolderRecordDlg.h"
#include "engine/config/AdvnInfo.h"

class QLineEdit;
class QTableWidget;
class CAdvPropPage;

class CAdvnDlg : public CFolderRecordDlg {
    Q_OBJECT

public:
    CAdvnDlg(CConfigPropSheet* sheet, CAdvPropPage* page, int index);

    void accept() override;   // OnOK

    // Appends a row to the linked list for each id that is one of the sheet's
    // contacts; an id that is not is reported and left out.
    void FillLinkedContacts(const std::vector<std::string>& ids);
    void OnAddContacts();      // ">>"
    void OnRemoveContacts();   // "<<"

    QTableWidget* AllContacts() const { return m_wndAllContacts; }
    QTableWidget* LinkedContacts() const { return m_wndLinkedContacts; }

private:
    void OnInitDialog();
    void ShowRecord(const CAdvnInfo& a);
    bool CheckNameAndLinks();
    bool CheckFolderClashes();
    bool CheckUniqueness();
    bool CheckTimes();
    bool BuildRecord(CAdvnInfo& a);
    std::vector<std::string> LinkedIds() const;

    CAdvPropPage* m_page;
    QLineEdit* m_name;
    QLineEdit* m_demo;
    QTableWidget* m_wndAllContacts;
    QTableWidget* m_wndLinkedContacts;
    QCheckBox* m_multSend;
};
