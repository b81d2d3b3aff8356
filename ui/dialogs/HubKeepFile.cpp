/*
 * Offers one check box for whether the hub should keep files, starting from the engine's current
 * keep flag. OK runs the overridden accept, which writes the flag into the engine and then asks
 * the engine to send it. Cancel closes the dialog without touching the flag.
 */
#include "dialogs/HubKeepFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QIcon>
#include <QVBoxLayout>

#include "dialogs/DialogKit.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"

CHubKeepFile::CHubKeepFile(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CHubKeepFile"));
    setWindowTitle(QStringLiteral("配置主站保留文件选项"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/mirvo.png")));
    auto* layout = new QVBoxLayout(this);
    m_keep = new QCheckBox(QStringLiteral("确认在主站保留文件？"), this);
    m_keep->setObjectName(QStringLiteral("KeepCheck"));
    m_keep->setChecked(g_context.m_keepFiles.load() != 0);
    layout->addWidget(m_keep);
    QDialogButtonBox* buttons = dialogs::MakeOkCancel(this, QStringLiteral("确定"), QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CHubKeepFile::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(300, 100);
}

// The choice is kept even when it could not be sent; the dialog closes either way.
void CHubKeepFile::accept() {
    g_context.m_keepFiles = m_keep->isChecked() ? 1 : 0;
    // A nonzero result from the send is only logged; no box is shown to the user.
    if (g_context.SendKeepFileDate() != 0)
        LOG_MAIN(3, "向主站发送保留文件选项标志报文失败，请检查网络是否连接正常！");
    QDialog::accept();
}
