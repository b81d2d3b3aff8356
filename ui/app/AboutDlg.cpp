/*
 * Builds the about box on a grid: the program icon spans the first two rows of column 0, the text
 * labels fill columns 1 and 2, the link and the maker's line share row 5, and OK runs across the
 * bottom row. The labels that show values carry object names so tests can find them. OpenLink
 * first checks that the description file exists, then hands it to the current prompter's desktop
 * opener, whose failure callback shows a warning box.
 */
#include "app/AboutDlg.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "app/LinkButton.h"
#include "app/Prompter.h"
#include "frame/MainFrame.h"
#include "platform/FileSystem.h"

namespace {

// Worked out again on each call from the application's folder, so the link's tooltip and OpenLink
// always name the same file.
QString ReadmePath() { return AboutPagePath(QCoreApplication::applicationDirPath()); }

// The object name is set only when one is given, so the caption labels and the spacer cannot be
// found by name.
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
    // Spanning rows 0 and 1 puts the icon beside both the title and the edition line.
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
    // The blank label on row 4 adds a gap between the dates and the link row.
    grid->addWidget(Label(this, QStringLiteral("  ")), 4, 1);
    auto* link = new CLinkButton(QStringLiteral("mirvo"), this);
    link->setObjectName(QStringLiteral("Link"));
    link->setToolTip(ReadmePath());
    connect(link, &QPushButton::clicked, this, &CAboutDlg::OpenLink);
    grid->addWidget(link, 5, 1);
    grid->addWidget(Label(this, QStringLiteral("mirvo 开发组")), 5, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(buttons, 6, 0, 1, 3);
    // The box opens with OK in the focus, so Return closes it; Tab takes the
    // focus to the link, where Return follows it.
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    ok->setFocus();
}

void CAboutDlg::OpenLink() {
    const QString path = ReadmePath();
    // A missing file gets its own box here, before the desktop opener is ever started.
    if (!platform::IsRegularFile(path.toStdString())) {
        ui::MessageBox(this, QStringLiteral("无法找到此文件[%1],检查是否存在").arg(path), QStringLiteral("提示"),
                       ui::BoxIcon::Warning);
        return;
    }
    // The callback captures a QPointer because it can run after the dialog has been destroyed; the
    // QPointer then reads as null.
    ui::CurrentPrompter().OpenWithDesktop(path, [box = QPointer<QWidget>(this), path] {
        // The box may have been closed meanwhile: then the frame holds the box.
        QWidget* parent = box ? box.data() : static_cast<QWidget*>(GetMainFrame());
        ui::MessageBox(parent, QStringLiteral("无法打开此文件[%1],请检查是否有打开文本文件的程序").arg(path),
                       QStringLiteral("提示"), ui::BoxIcon::Warning);
    });
}

QString AboutPagePath(const QString& programDir) {
    // cleanPath folds the "..": a program folder of /opt/mirvo/bin gives
    // /opt/mirvo/share/doc/mirvo/README.md.
    return QDir::cleanPath(programDir + QStringLiteral("/../share/doc/mirvo/README.md"));
}
