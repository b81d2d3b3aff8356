#include "app/AboutDlg.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QUrl>

#include "app/Prompter.h"
#include "frame/MainFrame.h"

namespace {

// The maker's link leads to the program's own description, installed beside it.
QString ReadmePath() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/mirvo/README.md"));
}

QLabel* Label(QWidget* parent, const QString& text, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    if (name) label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(QStringLiteral("About mirvo"));
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(48, 48));
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(Label(this, QStringLiteral("Velmar金融数据交换平台文件传输系统"), "Title"), 0, 1, 1, 2);
    auto* edition = new QHBoxLayout;
    edition->addWidget(Label(this, QStringLiteral("企业版"), "Edition"));
    edition->addWidget(Label(this, QStringLiteral("V04.03"), "Version"));
    edition->addStretch();
    grid->addLayout(edition, 1, 1, 1, 2);
    grid->addWidget(Label(this, QStringLiteral("版本日期:")), 2, 1);
    grid->addWidget(Label(this, QStringLiteral("2011/11/03"), "VersionDate"), 2, 2);
    grid->addWidget(Label(this, QStringLiteral("Build日期:")), 3, 1);
    grid->addWidget(Label(this, QStringLiteral("2011/11/03"), "BuildDate"), 3, 2);
    grid->addWidget(Label(this, QStringLiteral("  ")), 4, 1);
    auto* link = Label(this, QString(), "Link");
    link->setTextFormat(Qt::RichText);
    link->setText(QStringLiteral("<a href=\"%1\">mirvo</a>").arg(QUrl::fromLocalFile(ReadmePath()).toString().toHtmlEscaped()));
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setToolTip(ReadmePath());
    connect(link, &QLabel::linkActivated, this, &CAboutDlg::OpenLink);
    grid->addWidget(link, 5, 1);
    grid->addWidget(Label(this, QStringLiteral("mirvo 开发组")), 5, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(buttons, 6, 0, 1, 3);
}

void CAboutDlg::OpenLink() {
    const QString path = ReadmePath();
    if (!QFileInfo::exists(path)) {
        ui::MessageBox(this, QStringLiteral("无法找到此文件[%1],检查是否存在").arg(path), QStringLiteral("提示"),
                       ui::BoxIcon::Warning);
        return;
    }
    ui::CurrentPrompter().OpenWithDesktop(path);
}
