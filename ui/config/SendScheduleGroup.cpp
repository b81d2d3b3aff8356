/*
 * Builds the schedule group and keeps its controls consistent with one SendSchedule. SetValues
 * writes a schedule into the edits and then calls OnInterval or OnTimed, which check the matching
 * radio button and decide which controls are enabled. Values reads the controls back into a fresh
 * SendSchedule. CheckScanWindow validates only the window's four numbers and stops at the first
 * bad one; it checks neither the frequency nor the time list.
 */
#include "config/SendScheduleGroup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "config/ConfigText.h"

namespace {

// Edits of up to two digits are 32 pixels wide and longer ones 48, so the five-digit minutes edit
// gets the wide form; the digit count is also passed on to ui::DigitsOnly.
QLineEdit* NumberEdit(const QString& name, int digits, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFixedWidth(digits <= 2 ? 32 : 48);
    edit->setAlignment(Qt::AlignRight);
    ui::DigitsOnly(edit, digits);
    return edit;
}

// Both ends are included, so InRange(24, 0, 24) and InRange(60, 0, 60) are true.
bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// Shows the box through ui::Refuse and hands back the caller's code, so each check in
// CheckScanWindow is a single return statement.
int Refuse(QWidget* parent, const QString& text, QLineEdit* focus, int result) {
    ui::Refuse(parent, text, focus);
    return result;
}

}  // namespace

CSendScheduleGroup::CSendScheduleGroup(const QString& untilText, QWidget* parent)
    : QGroupBox(QStringLiteral("时间设置"), parent) {
    setObjectName(QStringLiteral("ScheduleGroup"));
    auto* grid = new QGridLayout(this);
    m_interval = new QRadioButton(QStringLiteral("每隔"), this);
    m_interval->setObjectName(QStringLiteral("IntervalRadio"));
    m_timed = new QRadioButton(QStringLiteral("定时发送"), this);
    m_timed->setObjectName(QStringLiteral("TimedRadio"));
    // The button group makes the two radio buttons exclusive, with id 0 for interval and 1 for
    // timed.
    m_modes = new QButtonGroup(this);
    m_modes->addButton(m_interval, 0);
    m_modes->addButton(m_timed, 1);
    m_freq = NumberEdit(QStringLiteral("ScanFreqEdit"), 5, this);
    auto* freqRow = new QHBoxLayout;
    freqRow->addWidget(m_freq);
    freqRow->addWidget(new QLabel(QStringLiteral("分钟自动检测并发送文件"), this));
    freqRow->addStretch();
    grid->addWidget(m_interval, 0, 0);
    grid->addLayout(freqRow, 0, 1);

    m_scanTime = new QCheckBox(QStringLiteral("设置发送时间段:"), this);
    m_scanTime->setObjectName(QStringLiteral("ScanTimeCheck"));
    m_beginHour = NumberEdit(QStringLiteral("BeginHourEdit"), 2, this);
    m_beginMinute = NumberEdit(QStringLiteral("BeginMinuteEdit"), 2, this);
    m_endHour = NumberEdit(QStringLiteral("EndHourEdit"), 2, this);
    m_endMinute = NumberEdit(QStringLiteral("EndMinuteEdit"), 2, this);
    auto* window = new QHBoxLayout;
    window->addWidget(m_scanTime);
    window->addWidget(new QLabel(QStringLiteral("从"), this));
    window->addWidget(m_beginHour);
    window->addWidget(new QLabel(QStringLiteral("时"), this));
    window->addWidget(m_beginMinute);
    window->addWidget(new QLabel(untilText, this));
    window->addWidget(m_endHour);
    window->addWidget(new QLabel(QStringLiteral("时"), this));
    window->addWidget(m_endMinute);
    window->addWidget(new QLabel(QStringLiteral("分"), this));
    window->addStretch();
    // The window row sits in column 1 only, so it lines up under the minutes edit of interval
    // mode.
    grid->addLayout(window, 1, 1);

    m_timeList = new QLineEdit(this);
    m_timeList->setObjectName(QStringLiteral("TimeListEdit"));
    grid->addWidget(m_timed, 2, 0);
    grid->addWidget(m_timeList, 2, 1);
    auto* note = new QLabel(QStringLiteral("格式说明：HH:MM，例如08:30。多个时间之间使用英文分号分隔开。"), this);
    grid->addWidget(note, 3, 1);
    grid->setColumnStretch(1, 1);

    connect(m_interval, &QRadioButton::clicked, this, &CSendScheduleGroup::OnInterval);
    connect(m_timed, &QRadioButton::clicked, this, &CSendScheduleGroup::OnTimed);
    connect(m_scanTime, &QCheckBox::clicked, this, &CSendScheduleGroup::OnScanTime);
    // Writing a default SendSchedule checks the interval radio and sets the enable states. Without
    // it neither radio would be checked and every control would stay enabled.
    SetValues(SendSchedule());
}

void CSendScheduleGroup::SetValues(const SendSchedule& s) {
    ui::WriteInt(m_freq, s.scanFreq);
    m_scanTime->setChecked(s.scanTime != 0);
    ui::WriteInt(m_beginHour, s.beginHour);
    ui::WriteInt(m_beginMinute, s.beginMinute);
    ui::WriteInt(m_endHour, s.endHour);
    ui::WriteInt(m_endMinute, s.endMinute);
    m_timeList->setText(s.timeList);
    // The mode is applied last, so the window edits follow the check box written just above; any
    // nonzero mode counts as timed.
    if (s.sendMode != 0)
        OnTimed();
    else
        OnInterval();
}

SendSchedule CSendScheduleGroup::Values() const {
    SendSchedule s;
    // The mode comes from the interval radio alone, so anything but interval reads as 1.
    s.sendMode = IntervalMode() ? 0 : 1;
    s.scanFreq = ui::ReadInt(m_freq);
    s.scanTime = m_scanTime->isChecked() ? 1 : 0;
    s.beginHour = ui::ReadInt(m_beginHour);
    s.beginMinute = ui::ReadInt(m_beginMinute);
    s.endHour = ui::ReadInt(m_endHour);
    s.endMinute = ui::ReadInt(m_endMinute);
    s.timeList = m_timeList->text();
    return s;
}

bool CSendScheduleGroup::IntervalMode() const { return m_interval->isChecked(); }

void CSendScheduleGroup::OnInterval() {
    // The radio is checked here as well because SetValues calls this directly, not only through a
    // click.
    m_interval->setChecked(true);
    m_freq->setEnabled(true);
    m_scanTime->setEnabled(true);
    m_timeList->setEnabled(false);
    EnableWindowEdits(m_scanTime->isChecked());
}

void CSendScheduleGroup::OnTimed() {
    m_timed->setChecked(true);
    m_freq->setEnabled(false);
    m_scanTime->setEnabled(false);
    // Timed mode disables the window edits whatever the check box says; OnInterval restores them
    // from the box.
    EnableWindowEdits(false);
    m_timeList->setEnabled(true);
}

void CSendScheduleGroup::OnScanTime() { EnableWindowEdits(m_scanTime->isChecked()); }

void CSendScheduleGroup::EnableWindowEdits(bool enabled) {
    for (QLineEdit* edit : {m_beginHour, m_beginMinute, m_endHour, m_endMinute}) edit->setEnabled(enabled);
}

int CSendScheduleGroup::CheckScanWindow(QWidget* boxParent) {
    const SendSchedule s = Values();
    const QString badBegin = QStringLiteral("您设置的扫描开始时间不正确");
    const QString badEnd = QStringLiteral("您设置的扫描结束时间不正确");
    // The checks run in this order and stop at the first failure, each putting the focus on its
    // own edit.
    if (!InRange(s.beginHour, 0, 24)) return Refuse(boxParent, badBegin, m_beginHour, -1);
    if (!InRange(s.beginMinute, 0, 60)) return Refuse(boxParent, badBegin, m_beginMinute, -2);
    if (!InRange(s.endHour, 0, 24)) return Refuse(boxParent, badEnd, m_endHour, -3);
    if (!InRange(s.endMinute, 0, 60)) return Refuse(boxParent, badEnd, m_endMinute, -4);
    // Times compare as hour * 100 + minute. For example, 9:00 against 8:59 gives 900 >= 859, which
    // is refused with -5 and the focus on the end hour; equal times are refused too.
    if (s.BeginTime() >= s.EndTime())
        return Refuse(boxParent, QStringLiteral("扫描结束时间应该大于开始时间"), m_endHour, -5);
    return 0;
}
