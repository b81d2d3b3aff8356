/*
 * Asks for a secret in a masked line edit. On OK the text is moved into a SecretString, its byte
 * copy is wiped and the edit is scrubbed; on Cancel the edit is scrubbed too.
 */
#include "login/KeyDlg.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <openssl/crypto.h>

#include "config/ConfigWidgets.h"
#include "frame/MainFrame.h"

CKeyDlg::CKeyDlg(const QString& prompt, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("KeyDlg"));
    setWindowTitle(QStringLiteral("密码输入"));
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    m_prompt = new QLabel(prompt, this);
    m_prompt->setObjectName(QStringLiteral("Prompt"));
    layout->addWidget(m_prompt);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("SecretEdit"));
    m_edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_edit);
    auto* buttons = ui::OkCancelButtons(this, QStringLiteral("确定"), QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(300, 120);
}

// Scrubbing again here covers a dialog destroyed without OK or Cancel being pressed.
CKeyDlg::~CKeyDlg() { ClearEdit(); }

void CKeyDlg::accept() {
    QByteArray typed = m_edit->text().toUtf8();
    // The UTF-8 bytes are copied into the holder before the byte array is cleansed, so the holder
    // keeps the only copy of those bytes.
    m_sText.Assign(std::string_view(typed.constData(), static_cast<size_t>(typed.size())));
    // OPENSSL_cleanse overwrites the buffer in a way the compiler does not drop as a dead store.
    OPENSSL_cleanse(typed.data(), static_cast<size_t>(typed.size()));
    ClearEdit();
    QDialog::accept();
}

void CKeyDlg::reject() {
    m_bCancelled = 1;
    ClearEdit();
    QDialog::reject();
}

// Overwrites the edit's text before clearing it: QLineEdit keeps its string and
// its undo history, and both would hold the secret otherwise.
void CKeyDlg::ClearEdit() {
    // The length is taken so the overwrite matches the typed text, for example six NULs for a
    // six-character PIN.
    const int length = static_cast<int>(m_edit->text().size());
    m_edit->setText(QString(length, QLatin1Char('\0')));
    m_edit->clear();
    // Resetting the modified flag leaves the emptied edit marked as untouched.
    m_edit->setModified(false);
}
