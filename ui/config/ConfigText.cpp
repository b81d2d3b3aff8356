/*
 * Shared helpers of the configuration dialogs: byte-length checks in the hub's code page and the
 * validator built on them, digit-only edits, list texts for times and flags, integer reads and
 * writes of edits, the error and question boxes, and conversion between QString and std::string.
 */
#include "config/ConfigText.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "app/Prompter.h"
#include "engine/wire/HubTextLimit.h"

namespace ui {

// A negative length from HubByteLength marks text that cannot be encoded, so such text fails
// whatever maxBytes is.
bool FitsHubBytes(const QString& text, long maxBytes) {
    const long bytes = HubByteLength(ToStd(text));
    return bytes >= 0 && bytes <= maxBytes;
}

// The result is Invalid rather than Intermediate, so a keystroke that would pass the limit is
// dropped outright.
QValidator::State HubBytesValidator::validate(QString& input, int&) const {
    return FitsHubBytes(input, m_maxBytes) ? Acceptable : Invalid;
}

void LimitHubBytes(QLineEdit* edit, long maxBytes) { edit->setValidator(new HubBytesValidator(maxBytes, edit)); }

void DigitsOnly(QLineEdit* edit, int maxDigits) {
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,%1}").arg(maxDigits)), edit));
}

// Hours are hhmm / 100 and minutes hhmm % 100, and minutes below 10 get a leading zero, so 1200
// gives "12:00".
QString TimeText(int hhmm) {
    const int minutes = hhmm % 100;
    return minutes < 10 ? QStringLiteral("%1:0%2").arg(hhmm / 100).arg(minutes)
                        : QStringLiteral("%1:%2").arg(hhmm / 100).arg(minutes);
}

QString YesNo(int flag) { return flag ? QStringLiteral("是") : QStringLiteral("否"); }

// Whitespace around the number is ignored. Text that toInt rejects, such as "12a" or a value
// beyond int, reads as 0.
int ReadInt(const QLineEdit* edit) {
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    return ok ? value : 0;
}

void WriteInt(QLineEdit* edit, int value) { edit->setText(QString::number(value)); }

bool Refuse(QWidget* parent, const QString& text, QWidget* focus) {
    MessageBox(parent, text, QStringLiteral("错误"), BoxIcon::Error);
    if (focus) focus->setFocus();
    return false;
}

bool AskYes(QWidget* parent, const QString& text, bool withIcon) {
    return MessageBox(parent, text, QStringLiteral("提示"), withIcon ? BoxIcon::Question : BoxIcon::None,
                      BoxButtons::YesNo) == kAnswerYes;
}

std::string ToStd(const QString& text) { return text.toStdString(); }

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace ui
