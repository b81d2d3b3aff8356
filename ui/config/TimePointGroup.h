#pragma once
// A time point of the day with its switch, in a group of its own: "扫描前一天目录设置"
// (scan yesterday's send folder before the point) and "强制存放路径设置" (file
// received files under yesterday's date before the point). The two edits follow
// the check box.
#include <QGroupBox>
#include <QString>

class QCheckBox;
class QLineEdit;

class CTimePointGroup : public QGroupBox {
    Q_OBJECT

public:
    // name prefixes the object names: "<name>Check", "<name>HourEdit", "<name>MinuteEdit".
    CTimePointGroup(const QString& title, const QString& checkText, const QString& note, const QString& name,
                    QWidget* parent);

    // Fills the controls; the edits follow the check box unless leaveEnabled
    // (a new record opens with them enabled whatever the box says).
    void SetValues(int flag, int hhmm, bool leaveEnabled = false);
    int Flag() const;
    int Point() const;   // hour * 100 + minute

    // Hour 0 to 23 and minute 0 to 59; false after the error box otherwise.
    bool CheckPoint(QWidget* boxParent);

private:
    void OnCheck();

    QCheckBox* m_check;
    QLineEdit* m_hour;
    QLineEdit* m_minute;
};
