#pragma once
// What the configuration dialogs share about texts and numbers: the length limits
// of what they store, counted in bytes of the hub's code page, an edit validator
// that keeps typing within such a limit, the way times are shown, and how the
// number edits are read.
#include <QString>
#include <QValidator>
#include <string>

#include "engine/config/ConfigKeys.h"

class QLineEdit;
class QWidget;

namespace ui {

// Each limit is what the file's reader keeps of a value (its buffer less the
// terminator), so a text that passes the dialog comes back the same after a save
// and a reload.
constexpr long kMaxIdBytes = static_cast<long>(config_keys::kIdBuffer) - 1;       // station id, short name, business-type name
constexpr long kMaxFolderBytes = static_cast<long>(config_keys::kPathBuffer) - 1; // folders, path rules, program and sound files
constexpr long kMaxDemoBytes = static_cast<long>(config_keys::kDemoBuffer) - 1;   // a business type's description
constexpr long kMaxAddressBytes = static_cast<long>(config_keys::kAddressBuffer) - 1;

// True when the text takes at most maxBytes in the hub's code page; text that
// cannot be encoded there never fits.
bool FitsHubBytes(const QString& text, long maxBytes);

// Refuses typing that would take the text beyond maxBytes in the hub's code page.
// Text put in by the program (a chosen folder) is not held back: the checks on OK
// measure it again.
class HubBytesValidator : public QValidator {
public:
    HubBytesValidator(long maxBytes, QObject* parent) : QValidator(parent), m_maxBytes(maxBytes) {}
    State validate(QString& input, int& pos) const override;

private:
    long m_maxBytes;
};

// Limits the edit to maxBytes of the hub's code page.
void LimitHubBytes(QLineEdit* edit, long maxBytes);
// Lets the edit take digits only (up to maxDigits).
void DigitsOnly(QLineEdit* edit, int maxDigits);

// An HHMM value as the lists show it: 830 is "8:30", 805 "8:05", 2400 "24:00".
QString TimeText(int hhmm);
QString YesNo(int flag);

// The number in an edit; an empty edit or one without a number reads as 0.
int ReadInt(const QLineEdit* edit);
void WriteInt(QLineEdit* edit, int value);

// An error box (caption "错误") with the text, then the focus to the control at
// fault when one is given. Always false, so a check can return it.
bool Refuse(QWidget* parent, const QString& text, QWidget* focus = nullptr);
// A question (caption "提示", Yes and No); true on Yes. The system asks some
// questions without an icon.
bool AskYes(QWidget* parent, const QString& text, bool withIcon = true);

std::string ToStd(const QString& text);
QString FromStd(const std::string& text);

}  // namespace ui
