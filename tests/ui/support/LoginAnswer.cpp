/*
 * Answers a login dialog for a test. It picks the certificate row, fills the PIN or password
 * according to the key dialog's prompt, rejects any other dialog, and returns the dialog's result.
 */
#include "support/LoginAnswer.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "login/CertDlg.h"
#include "login/KeyDlg.h"
#include "support/UiTestSupport.h"

namespace uitest {

int AnswerLoginDialog(QDialog* dialog, int certificateRow, const std::string& pin, const std::string& password) {
    if (auto* cert = qobject_cast<CCertDlg*>(dialog)) {
        cert->List()->setCurrentRow(certificateRow);
        Press(cert, "OkButton");
    } else if (auto* key = qobject_cast<CKeyDlg*>(dialog)) {
        // The PIN is chosen only when the prompt reads exactly this; any other prompt gets the
        // password.
        const bool isPin = key->findChild<QLabel*>(QStringLiteral("Prompt"))->text() == QStringLiteral("Ekey密码");
        key->Edit()->setText(QString::fromStdString(isPin ? pin : password));
        Press(key, "OkButton");
    } else {
        dialog->reject();
    }
    return dialog->result();
}

}  // namespace uitest
