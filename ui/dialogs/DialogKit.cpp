/*
 * Small builders and converters for the operation dialogs, each standing alone with no state of
 * its own. MakeReportList and InsertReportRow work as a pair: the header items hold each column's
 * alignment, and every inserted cell copies it.
 */
#include "dialogs/DialogKit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "app/Prompter.h"
#include "engine/Logger.h"
#include "engine/wire/HubTextLimit.h"

namespace dialogs {

QString AppTitle() { return QStringLiteral("mirvo"); }

// The length is passed explicitly so that bytes after an embedded zero are kept.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string ToUtf8(const QString& text) { return text.toStdString(); }

bool AlphabeticLess(const QString& a, const QString& b) {
    const int order = a.compare(b, Qt::CaseInsensitive);
    // Case-insensitive order decides first, and only a tie falls back to code-unit order. So
    // "apple" comes before "Banana", and "Apple" (0x41) comes before "apple" (0x61).
    return order != 0 ? order < 0 : a < b;
}

QPushButton* MakeButton(QWidget* parent, const QString& text, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Without auto-default, a button that has the focus does not take Enter away from the dialog's
    // default OK.
    button->setAutoDefault(false);
    return button;
}

QDialogButtonBox* MakeOkCancel(QDialog* dialog, const QString& okText, const QString& cancelText) {
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(okText, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    if (!cancelText.isEmpty())
        box->addButton(cancelText, QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelButton"));
    return box;
}

QTableWidget* MakeReportList(QWidget* parent, const char* name, const std::vector<Column>& columns) {
    auto* list = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    // Each row is one line of text plus 6 pixels high.
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    for (size_t c = 0; c < columns.size(); ++c) {
        auto* header = new QTableWidgetItem(columns[c].title);
        header->setTextAlignment(columns[c].alignment | Qt::AlignVCenter);
        list->setHorizontalHeaderItem(static_cast<int>(c), header);
        list->setColumnWidth(static_cast<int>(c), columns[c].width);
    }
    return list;
}

void InsertReportRow(QTableWidget* list, int row, const QStringList& texts) {
    list->insertRow(row);
    // Texts beyond the column count are dropped, and missing ones leave their cells without an
    // item.
    for (int c = 0; c < list->columnCount() && c < texts.size(); ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        if (QTableWidgetItem* header = list->horizontalHeaderItem(c))
            item->setTextAlignment(Qt::Alignment(header->textAlignment()));
        list->setItem(row, c, item);
    }
}

long PathBytesOrRefuse(QWidget* parent, const std::string& path) {
    const long bytes = HubByteLength(path);
    // Any negative length from HubByteLength is treated as a failure and reported as -1.
    if (bytes >= 0) return bytes;
    LOG_MAIN(3, "文件名[%s]含有主站编码不能表示的字符,请修改文件名!", path.c_str());
    ui::MessageBox(parent, QStringLiteral("文件名[%1]含有主站编码不能表示的字符,请修改文件名!").arg(FromUtf8(path)),
                   QStringLiteral("错误"), ui::BoxIcon::Error);
    return -1;
}

}  // namespace dialogs
