/*
 * Turns what ManualSendTasks recorded into the single box shown after OK. Refuse keeps one entry
 * per path, with its first reason and the recipients it was refused for, and Line names those
 * recipients only when they are fewer than the count given to SetRecipients. Lines puts unknown
 * recipients and the stop reason after the files and caps the list. Box picks the caption and icon
 * from how many tasks were added.
 */
#include "dialogs/ManualSendReport.h"

#include <QStringList>
#include <algorithm>

#include "engine/send/ScanEntries.h"

namespace {

// A box taller than the screen hides its own button: beyond these lines the
// rest is counted, and the log names each of them.
constexpr int kMaxLines = 12;

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// One pass of arg() each: a "%2" in the path stays as it is.
QString ReasonText(SendRefusal why, const QString& path) {
    const QString limit = QString::number(kSendPathFieldBytes);
    switch (why) {
    case SendRefusal::kMissing: return QStringLiteral("文件[%1]不存在").arg(path);
    case SendRefusal::kFolder: return QStringLiteral("[%1]是一个目录").arg(path);
    case SendRefusal::kTooLarge: return QStringLiteral("文件[%1]大小超过2G，最大不能超过2G").arg(path);
    case SendRefusal::kPathUnencodable:
        return QStringLiteral("文件名[%1]含有主站编码不能表示的字符,请修改文件名!").arg(path);
    case SendRefusal::kPathTooLong:
        return QStringLiteral("文件名[%1]长度超过[%2]位,请缩短文件名或者路径长度!").arg(path, limit);
    case SendRefusal::kCompressedPathTooLong:
        return QStringLiteral("压缩后文件名[%1]长度超过[%2]位,请缩短文件名或者路径长度!").arg(path, limit);
    case SendRefusal::kUnreadable: return QStringLiteral("文件[%1]无法读取,不能计算CRC32校验值").arg(path);
    case SendRefusal::kChanged: return QStringLiteral("文件[%1]在读取时被修改,请在文件写完后重新发送").arg(path);
    case SendRefusal::kNotAdded: return QStringLiteral("无法增加任务[%1]!").arg(path);
    }
    // This is reached only for a value outside the enum's named cases, and then the bare path is
    // shown.
    return path;
}

}  // namespace

void ManualSendReport::Refuse(const std::string& path, SendRefusal why, const std::string& recipient) {
    auto it = std::find_if(m_refused.begin(), m_refused.end(), [&](const Refused& r) { return r.path == path; });
    // A path's first refusal fixes its reason; a later call only adds a recipient or marks the
    // entry for all.
    if (it == m_refused.end()) it = m_refused.insert(m_refused.end(), Refused{path, why, {}, false});
    if (recipient.empty()) {
        it->forAll = true;
        return;
    }
    // A recipient refused twice for one path is listed once.
    if (std::find(it->recipients.begin(), it->recipients.end(), recipient) == it->recipients.end())
        it->recipients.push_back(recipient);
}

QString ManualSendReport::Line(const Refused& refused) const {
    const QString line = ReasonText(refused.why, FromUtf8(refused.path));
    // With 3 recipients, a file refused for two of them gets "(接收人:A,B)" appended; one refused for
    // all three, or marked forAll, shows no names.
    if (refused.forAll || refused.recipients.size() >= m_recipients) return line;
    QStringList names;
    for (const std::string& id : refused.recipients) names << FromUtf8(id);
    return line + QStringLiteral("(接收人:%1)").arg(names.join(QLatin1Char(',')));
}

QStringList ManualSendReport::Lines() const {
    QStringList lines;
    for (const Refused& refused : m_refused) lines << Line(refused);
    for (const std::string& id : m_unknownRecipients) lines << QStringLiteral("连接人[%1]没有配置").arg(FromUtf8(id));
    if (Stopped()) lines << m_stop;
    // Twenty lines keep the first 11 plus one line counting the other 9, so the box holds 12. The
    // stop line, being last, is then among those counted.
    if (lines.size() > kMaxLines) {
        const qsizetype rest = lines.size() - (kMaxLines - 1);
        lines.erase(lines.begin() + (kMaxLines - 1), lines.end());
        lines << QStringLiteral("……另有%1项没有添加,详见日志").arg(rest);
    }
    return lines;
}

ui::Box ManualSendReport::Box() const {
    ui::Box box;
    // Success needs at least one task: a report with nothing refused and nothing added still gets
    // the error box, then without lines.
    if (AllAdded() && m_added > 0) {
        box.caption = QStringLiteral("成功");
        box.text = QStringLiteral("添加发送文件任务成功！");
        box.icon = ui::BoxIcon::None;
        return box;
    }
    if (m_added > 0) {
        box.caption = QStringLiteral("提示");
        box.icon = ui::BoxIcon::Warning;
        box.text = QStringLiteral("已添加%1个发送文件任务,以下没有添加:").arg(m_added);
    } else {
        box.caption = QStringLiteral("错误");
        box.icon = ui::BoxIcon::Error;
        box.text = QStringLiteral("没有添加任何发送文件任务:");
    }
    const QStringList lines = Lines();
    if (!lines.isEmpty()) box.text += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    return box;
}
