#pragma once
// "根据连接人进行配置": the sheet's contacts, 13 columns a row, with add, modify,
// delete (at most 300 contacts) and the default rules. Showing the page marks the
// contacts as changed: detail.ini and the contact list of config.ini are then
// rewritten on OK.
#include <QStringList>

#include "config/RecordListPage.h"
#include "engine/config/LinkUserInfo.h"

class QPushButton;

class CDetailPropPage : public CRecordListPage {
    Q_OBJECT

public:
    explicit CDetailPropPage(CConfigPropSheet* sheet);

    int SetRow(int row, const CLinkUserInfo& u) { return SetRowTexts(row, RowTexts(u)); }
    static QStringList RowTexts(const CLinkUserInfo& u);

    // "设置默认配置": the default-rule dialog.
    void OnDefaultRules();
    QPushButton* DefaultRulesButton() const { return m_defaultRules; }

protected:
    void OnInitDialog() override;
    int RecordCount() const override;
    QStringList RowTextsAt(int index) const override;
    void RunEditor(int index) override;
    void RemoveRecord(int index) override;

private:
    QPushButton* m_defaultRules;
};
