#pragma once
// A page that lists records of the sheet (contacts or business types), one row
// each in array order, with buttons to add, modify and delete them. The records
// are edited in a dialog of the derived page; deleting asks once per selected row.
#include <QString>
#include <QStringList>
#include <vector>

#include "config/ConfigPage.h"

class QHBoxLayout;
class QPushButton;
class QTableWidget;

class CRecordListPage : public CConfigPage {
    Q_OBJECT

public:
    struct Column {
        QString header;
        int width;
        bool centred;
    };
    // The system's texts of one kind of record.
    struct Texts {
        QString group;             // the group box around the list
        QString deleteButton;      // "删除(&D)"
        QString full;              // the add button's refusal at the limit
        QString selectToModify;    // modify with no row selected
        QString oneAtATime;        // modify with several rows selected
        QString selectToDelete;    // delete with no row selected
        QString deleteQuestion;    // "...%1..." with the record's name
    };

    QTableWidget* List() const { return m_wndList; }
    QPushButton* AddButton() const { return m_add; }

    // Empties the list and appends a row for every record.
    void FillList();
    // Writes every cell of row (row -1 appends a row). Returns 1.
    int SetRowTexts(int row, const QStringList& texts);

    void OnAdd();
    void OnModify();
    void OnDelete();

protected:
    CRecordListPage(CConfigPropSheet* sheet, const QString& caption, const Texts& texts,
                    const std::vector<Column>& columns, int maxRecords);

    virtual int RecordCount() const = 0;
    virtual QStringList RowTextsAt(int index) const = 0;
    // Runs the record's dialog: index -1 for a new record.
    virtual void RunEditor(int index) = 0;
    virtual void RemoveRecord(int index) = 0;

    QHBoxLayout* ButtonRow() const { return m_buttons; }

private:
    void OnDoubleClick();

    Texts m_texts;
    int m_maxRecords;
    std::vector<bool> m_centred;
    QTableWidget* m_wndList;
    QPushButton* m_add;
    QHBoxLayout* m_buttons;
};
