/*
 * Builds a read-only report of the hub's settings, taken from the global engine context when the
 * dialog is constructed, and a table of the stations passed in. AddLine creates each of the three
 * read-only line edits and records it in m_lines in creation order, so Line(0), Line(1) and
 * Line(2) return the speed, peer-count and keep-date texts. The station table is filled once here
 * and is not refreshed afterwards.
 */
#include "dialogs/DlgShowUserInfo.h"

#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dialogs/DialogKit.h"
#include "engine/TransferContext.h"
#include "platform/TextCodec.h"

using namespace dialogs;

namespace {
// Each fixed-size field is decoded with its whole array size as the bound, then converted from
// UTF-8 to a QString.
QString FieldText(const char* field, size_t size) { return FromUtf8(platform::DecodeHubFieldLenient(field, size)); }
}  // namespace

CDlgShowUserInfo::CDlgShowUserInfo(std::vector<StationEntry> entries, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CDlgShowUserInfo"));
    setWindowTitle(QStringLiteral("主站配置资源"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/mirvo.png")));
    auto* layout = new QVBoxLayout(this);
    // A keep date of zero selects the text saying no keep option was configured; any other value
    // is printed as it stands.
    const int keepDate = g_context.KeepFileDate;
    layout->addWidget(AddLine(QStringLiteral("主站配置：最大接收速度[%1]、最大发送速度[%2]；")
                                  .arg(g_context.MaxIPDownSpeed.load())
                                  .arg(g_context.MaxIPUpSpeed.load()),
                              "SpeedLine"));
    layout->addWidget(AddLine(QStringLiteral("主站配置：最大可连接的对端用户数[%1]；").arg(g_context.MaxRelation.load()),
                              "RelationLine"));
    layout->addWidget(AddLine(keepDate != 0
                                  ? QStringLiteral("主站配置：您上次配置在主站保留文件日期为[%1]；").arg(keepDate)
                                  : QStringLiteral("主站配置：您未配置在主站保留文件选项；"),
                              "KeepDateLine"));

    auto* group = new QGroupBox(QStringLiteral("可连接的对端用户"), this);
    auto* groupLayout = new QVBoxLayout(group);
    m_stations = MakeReportList(group, "StationList",
                                {{QStringLiteral("小站号"), 200}, {QStringLiteral("小站简称"), 200}});
    // Rows are appended in the order of the entries vector, one per entry.
    for (const StationEntry& entry : entries)
        InsertReportRow(m_stations, m_stations->rowCount(),
                        {FieldText(entry.UserID, sizeof entry.UserID), FieldText(entry.UserName, sizeof entry.UserName)});
    groupLayout->addWidget(m_stations);
    layout->addWidget(group, 1);
    resize(460, 420);
}

QLineEdit* CDlgShowUserInfo::AddLine(const QString& text, const char* name) {
    auto* line = new QLineEdit(text, this);
    line->setObjectName(QString::fromLatin1(name));
    line->setReadOnly(true);
    // Moves the view to the start of the text, so a line wider than its box shows its beginning.
    line->setCursorPosition(0);
    m_lines.push_back(line);
    return line;
}

QString CDlgShowUserInfo::Line(int index) const {
    // An index outside the three lines yields an empty string instead of touching the vector.
    return index >= 0 && index < static_cast<int>(m_lines.size()) ? m_lines[static_cast<size_t>(index)]->text()
                                                                  : QString();
}
