#pragma once
// What the operation dialogs share: the buttons and report lists they are built
// from, the caption of boxes that name no other, and the test a path must pass
// before it may go into a task or a compression job.
#include <QString>
#include <QStringList>
#include <Qt>
#include <string>
#include <vector>

class QDialog;
class QDialogButtonBox;
class QPushButton;
class QTableWidget;
class QWidget;

namespace dialogs {

// The application's title: the caption of the boxes that name none of their own.
QString AppTitle();

QString FromUtf8(const std::string& text);

// Alphabetical order of names as the user reads them: without regard to case,
// and only names that differ in case alone in code-unit order, so the order
// does not depend on the system's locale and is the same on every run.
bool AlphabeticLess(const QString& a, const QString& b);
std::string ToUtf8(const QString& text);

// A push button with an object name for the tests.
QPushButton* MakeButton(QWidget* parent, const QString& text, const char* name);

// A button box with the dialog's OK ("OkButton") and, when cancelText is not
// empty, Cancel ("CancelButton"); OK is the default button. The buttons are not
// connected: the dialog decides what each does.
QDialogButtonBox* MakeOkCancel(QDialog* dialog, const QString& okText, const QString& cancelText);

// A report list: full-row selection, grid lines, no row numbers, the columns in
// order. Each column's alignment is also the alignment of its cells.
struct Column {
    QString title;
    int width;
    Qt::Alignment alignment = Qt::AlignLeft;
};
QTableWidget* MakeReportList(QWidget* parent, const char* name, const std::vector<Column>& columns);
// Inserts a row at index row with one text a column, aligned as its column.
void InsertReportRow(QTableWidget* list, int row, const QStringList& texts);

// A path that is to travel in a task or feed a compression worker is held in the
// hub's code page: its length there in bytes, or -1 after a box ("错误") and a
// level-3 line when the code page cannot hold it at all.
long PathBytesOrRefuse(QWidget* parent, const std::string& path);

}  // namespace dialogs
