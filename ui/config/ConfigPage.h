#pragma once
// A page of the configuration sheet: built with the sheet, set up (its controls
// filled from the sheet's working copy) only when it is first shown.
#include <QWidget>

class CConfigPropSheet;

class CConfigPage : public QWidget {
    Q_OBJECT

public:
    CConfigPage(CConfigPropSheet* sheet, const QString& caption);

    const QString& Caption() const { return m_caption; }
    CConfigPropSheet* Sheet() const { return m_sheet; }

    // Runs OnInitDialog the first time; nothing afterwards.
    void EnsureSetUp();
    bool IsSetUp() const { return m_setUp; }

protected:
    virtual void OnInitDialog() = 0;

private:
    CConfigPropSheet* m_sheet;
    QString m_caption;
    bool m_setUp = false;
};
