#include "app/AboutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

#include "frame/MainFrame.h"

namespace {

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
    auto* link = Label(this, QStringLiteral("mirvo"), "Link");
    grid->addWidget(link, 5, 1);
    grid->addWidget(Label(this, QStringLiteral("mirvo 开发组")), 5, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(buttons, 6, 0, 1, 3);
}
