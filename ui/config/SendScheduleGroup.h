#pragma once
// "时间设置": how a send folder is scanned, shared by the contact, business-type
// and default-rule dialogs. Interval mode ("每隔" N minutes, optionally only inside
// a daily window) or timed mode ("定时发送" at listed times); the controls of the
// mode not chosen are disabled, and the window's four edits follow its check box.
#include <QGroupBox>
#include <QString>

#include "engine/config/ConfigLists.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;

struct SendSchedule {
    int sendMode = 0;   // 0 interval, 1 timed
    int scanFreq = 1;   // minutes
    int scanTime = 0;   // only inside the window
    int beginHour = 0, beginMinute = 0;
    int endHour = 24, endMinute = 0;
    QString timeList;   // "HH:MM;HH:MM"

    int BeginTime() const { return beginHour * 100 + beginMinute; }
    int EndTime() const { return endHour * 100 + endMinute; }
    void SetBeginTime(int hhmm) { beginHour = hhmm / 100, beginMinute = hhmm % 100; }
    void SetEndTime(int hhmm) { endHour = hhmm / 100, endMinute = hhmm % 100; }
};

// The schedule of a record: a contact, a business type or the station's defaults,
// which name these fields alike.
template <class Record>
SendSchedule ScheduleOf(const Record& r) {
    SendSchedule s;
    s.sendMode = r.SendMode != 0 ? 1 : 0;
    s.scanFreq = r.SendScanFreq;
    s.scanTime = r.ScanTime;
    s.SetBeginTime(r.BeginTime);
    s.SetEndTime(r.EndTime);
    s.timeList = QString::fromStdString(FormatTimeList(r.TimerSendTimes));
    return s;
}

class CSendScheduleGroup : public QGroupBox {
    Q_OBJECT

public:
    // untilText joins the window's two times ("分  到" or "分  至").
    CSendScheduleGroup(const QString& untilText, QWidget* parent);

    // Fills the controls and sets the radio buttons and enable states from the
    // mode and the window's check box.
    void SetValues(const SendSchedule& schedule);
    SendSchedule Values() const;
    bool IntervalMode() const;

    // The window's times: hours 0 to 24, minutes 0 to 60, begin before end. 0 when
    // valid; else -1 to -5 after its error box, with the focus on the edit at fault.
    int CheckScanWindow(QWidget* boxParent);

    QLineEdit* ScanFreqEdit() const { return m_freq; }
    QLineEdit* TimeListEdit() const { return m_timeList; }

private:
    void OnInterval();
    void OnTimed();
    void OnScanTime();
    void EnableWindowEdits(bool enabled);

    QRadioButton* m_interval;
    QRadioButton* m_timed;
    QButtonGroup* m_modes;
    QLineEdit* m_freq;
    QCheckBox* m_scanTime;
    QLineEdit* m_beginHour;
    QLineEdit* m_beginMinute;
    QLineEdit* m_endHour;
    QLineEdit* m_endMinute;
    QLineEdit* m_timeList;
};
