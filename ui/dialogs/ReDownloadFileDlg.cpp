/*
 * Asks for the station and the day whose files the hub is to send again. The constructor lays out
 * a station edit, a date edit that starts at today, a note and OK/Cancel buttons. OK runs the
 * overridden accept, which checks both fields and writes them to g_context. The window closes only
 * when both checks pass; otherwise the focus goes back to the field at fault.
 */
#include "dialogs/ReDownloadFileDlg.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>

#include "app/Prompter.h"
#include "dialogs/DialogKit.h"
#include "engine/TransferContext.h"
#include "engine/wire/HubTextLimit.h"

using namespace dialogs;

namespace {
// The request's station field holds 63 bytes of the hub's code page and a zero.
constexpr long kMaxUserBytes = 63;
}  // namespace

CReDownloadFileDlg::CReDownloadFileDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CReDownloadFileDlg"));
    setWindowTitle(QStringLiteral("重新下载主站文件"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/mirvo.png")));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("源发送端小站号:"), this), 0, 0);
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("UserEdit"));
    grid->addWidget(m_user, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("源发送日期:"), this), 1, 0);
    m_date = new QDateEdit(QDate::currentDate(), this);
    m_date->setObjectName(QStringLiteral("DateEdit"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    grid->addWidget(m_date, 1, 1);
    auto* note = new QLabel(QStringLiteral("如果源发送端小站号为空，则重新下载所有对端的文件!"), this);
    grid->addWidget(note, 2, 0, 1, 2);
    QDialogButtonBox* buttons = MakeOkCancel(this, QStringLiteral("重新下载"), QStringLiteral("取消下载"));
    // OK is wired to the override rather than QDialog::accept, so the checks run before the window
    // can close.
    connect(buttons, &QDialogButtonBox::accepted, this, &CReDownloadFileDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 3, 0, 1, 2);
    resize(380, 150);
}

// An empty station asks for every peer's files again.
void CReDownloadFileDlg::accept() {
    const QString user = m_user->text().trimmed();
    // The trimmed text is written back, so the edit shows exactly what was checked and stored.
    m_user->setText(user);
    const long bytes = HubByteLength(ToUtf8(user));
    // A negative length means a character the hub's code page cannot represent. More than 63 bytes
    // would not fit the request's field.
    if (bytes < 0 || bytes > kMaxUserBytes) {
        ui::MessageBox(this,
                       bytes < 0 ? QStringLiteral("源发送小站号含有主站编码不能表示的字符!")
                                 : QStringLiteral("源发送小站号超长!"),
                       QStringLiteral("错误"), ui::BoxIcon::Error);
        m_user->setFocus();
        return;
    }
    g_context.m_reDownloadUser = ToUtf8(user);
    const QDate date = m_date->date();
    if (!date.isValid()) {
        ui::MessageBox(this, QStringLiteral("请设置有效的源发送日期!"), AppTitle(), ui::BoxIcon::None);
        m_date->setFocus();
        return;
    }
    // Packs the date as the decimal number yyyymmdd: year*10000 + month*100 + day, so month 3 and
    // day 5 end the number in 0305.
    g_context.m_reDownloadDate = date.year() * 10000 + date.month() * 100 + date.day();
    QDialog::accept();
}
