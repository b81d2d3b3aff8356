#pragma once
// "密码输入": the token PIN ("Ekey密码") or the system password ("系统密码"). The
// typed text is taken into a wiped holder and the edit is cleared when the
// dialog closes, so no copy of the secret stays in the widget.
#include <QDialog>

#include "ssl/ekey/LoginSecrets.h"

class QLineEdit;
class QLabel;

class CKeyDlg : public QDialog {
    Q_OBJECT

public:
    CKeyDlg(const QString& prompt, QWidget* parent = nullptr);
    ~CKeyDlg() override;

    const SecretString& Text() const { return m_sText; }
    uint8_t m_bCancelled = 0;
    QLineEdit* Edit() const { return m_edit; }

    void accept() override;
    void reject() override;

private:
    void ClearEdit();

    SecretString m_sText;
    QLabel* m_prompt;
    QLineEdit* m_edit;
};
