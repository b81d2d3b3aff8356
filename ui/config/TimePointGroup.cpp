/*
 * Builds one titled group holding a check box, an hour edit and a minute edit, with a wrapped note
 * below, and keeps its time as hour * 100 + minute. SetValues splits such a number into the two
 * edits and Point joins them again. OnCheck enables the edits from the box, both on a click and
 * when SetValues asks for it.
 */
#include "config/TimePointGroup.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "config/ConfigText.h"

CTimePointGroup::CTimePointGroup(const QString& title, const QString& checkText, const QString& note,
                                 const QString& name, QWidget* parent)
    : QGroupBox(title, parent) {
    setObjectName(name + QStringLiteral("Group"));
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_check = new QCheckBox(checkText, this);
    m_check->setObjectName(name + QStringLiteral("Check"));
    m_hour = new QLineEdit(this);
    m_hour->setObjectName(name + QStringLiteral("HourEdit"));
    m_minute = new QLineEdit(this);
    m_minute->setObjectName(name + QStringLiteral("MinuteEdit"));
    for (QLineEdit* edit : {m_hour, m_minute}) {
        edit->setFixedWidth(32);
        edit->setAlignment(Qt::AlignRight);
        ui::DigitsOnly(edit, 2);
    }
    row->addWidget(m_check);
    row->addSpacing(12);
    row->addWidget(m_hour);
    row->addWidget(new QLabel(QStringLiteral("时"), this));
    row->addWidget(m_minute);
    row->addWidget(new QLabel(QStringLiteral("分"), this));
    row->addStretch();
    column->addLayout(row);
    auto* noteLabel = new QLabel(note, this);
    noteLabel->setWordWrap(true);
    column->addWidget(noteLabel);
    connect(m_check, &QCheckBox::clicked, this, &CTimePointGroup::OnCheck);
    // The group starts unchecked at 0:00 with the edits left enabled, because leaveEnabled skips
    // OnCheck.
    SetValues(0, 0, true);
}

void CTimePointGroup::SetValues(int flag, int hhmm, bool leaveEnabled) {
    m_check->setChecked(flag != 0);
    // For example, 1830 is written as hour 18 and minute 30.
    ui::WriteInt(m_hour, hhmm / 100);
    ui::WriteInt(m_minute, hhmm % 100);
    if (!leaveEnabled) OnCheck();
}

int CTimePointGroup::Flag() const { return m_check->isChecked() ? 1 : 0; }

int CTimePointGroup::Point() const { return ui::ReadInt(m_hour) * 100 + ui::ReadInt(m_minute); }

bool CTimePointGroup::CheckPoint(QWidget* boxParent) {
    const int hour = ui::ReadInt(m_hour);
    const int minute = ui::ReadInt(m_minute);
    // The range is checked whether or not the box is ticked.
    if (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59) return true;
    // The focus goes to the minute edit only when the hour is valid; an hour of 25 puts it on the
    // hour edit even if the minute is also wrong.
    return ui::Refuse(boxParent, QStringLiteral("您设置的时间点不正确"), hour >= 0 && hour <= 23 ? m_minute : m_hour);
}

void CTimePointGroup::OnCheck() {
    m_hour->setEnabled(m_check->isChecked());
    m_minute->setEnabled(m_check->isChecked());
}
