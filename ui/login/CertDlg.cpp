/*
 * Shows soft encryption as row 0, followed by the given names in order. On close it records either
 * the chosen row or that the user cancelled.
 */
#include "login/CertDlg.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "config/ConfigWidgets.h"
#include "frame/MainFrame.h"

CCertDlg::CCertDlg(std::vector<std::string> names, QWidget* parent) : QDialog(parent), m_names(std::move(names)) {
    setObjectName(QStringLiteral("CertDlg"));
    setWindowTitle(QStringLiteral("证书选择"));
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请选择加密方式或者用户证书"), this));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("CertList"));
    m_list->addItem(QStringLiteral("软加密"));
    for (const auto& name : m_names) m_list->addItem(QString::fromStdString(name));
    // Row 0 is preselected, so OK without a click picks soft encryption.
    m_list->setCurrentRow(0);
    layout->addWidget(m_list);
    auto* buttons = ui::OkCancelButtons(this, QStringLiteral("确定"), QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double-click goes through the accept override, exactly as OK does.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(360, 240);
}

void CCertDlg::accept() {
    // With no current row (-1) the choice falls back to 0, soft encryption, so m_nChoice is never
    // negative.
    m_nChoice = m_list->currentRow() < 0 ? 0 : m_list->currentRow();
    QDialog::accept();
}

void CCertDlg::reject() {
    // Only this flag tells a cancel apart from choosing row 0, since m_nChoice stays 0 here.
    m_bCancelled = 1;
    QDialog::reject();
}
