#pragma once
// The login's dialogs answered as a person logging on would: the certificate
// chosen by its row (0: soft encryption), the PIN or the system password typed.
#include <string>

class QDialog;

namespace uitest {

// Answers a login dialog and returns its result; any other dialog is rejected.
int AnswerLoginDialog(QDialog* dialog, int certificateRow, const std::string& pin, const std::string& password);

}  // namespace uitest
