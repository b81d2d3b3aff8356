#pragma once
// "根据业务类型进行配置": the sheet's business types, 12 columns a row, with add,
// modify and delete (at most 300). Showing the page marks the business types as
// changed: advn.ini and the list in config.ini are then rewritten on OK.
#include <QStringList>

#include "config/RecordListPage.h"
#include "engine/config/AdvnInfo.h"

class CAdvPropPage : public CRecordListPage {
    Q_OBJECT

public:
    explicit CAdvPropPage(CConfigPropSheet* sheet);

    int SetRow(int row, const CAdvnInfo& a) { return SetRowTexts(row, RowTexts(a)); }
    static QStringList RowTexts(const CAdvnInfo& a);

protected:
    void OnInitDialog() override;
    int RecordCount() const override;
    QStringList RowTextsAt(int index) const override;
    void RunEditor(int index) override;
    void RemoveRecord(int index) override;
};
