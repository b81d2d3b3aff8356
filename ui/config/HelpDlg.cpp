/*
 * Builds the wildcard help window: one plain-text label holding Text(), wrapped at a fixed width,
 * in a layout that fixes the dialog's size to that label.
 */
#include "config/HelpDlg.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

CHelpDlg::CHelpDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HelpDlg"));
    setWindowTitle(QStringLiteral("通配符说明"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/mirvo.png")));
    auto* text = new QLabel(Text(), this);
    text->setObjectName(QStringLiteral("HelpText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFixedWidth(400);
    // heightForWidth at the same 400 pixels gives the wrapped text's height, so the label is never
    // shorter than its lines.
    text->setMinimumHeight(text->heightForWidth(400));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(text);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString CHelpDlg::Text() {
    return QStringLiteral(
        "说明：文件路径配置中支持以下通配符：\n\n"
        "<YYYYMMDD>：表示文件发送当天日期。例如2006年1月4日表示为20060104； \n\n"
        "<USERID>：表示小站号。例如k0002；\n\n"
        "<USERNAME>：表示机构简称。例如交通银行。 ");
}
