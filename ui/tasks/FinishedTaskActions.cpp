#include "tasks/FinishedTaskActions.h"

#include <QProcess>
#include <QSoundEffect>
#include <QUrl>
#include <ctime>

#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/WindowMessages.h"

CFinishedTaskActions::CFinishedTaskActions() = default;
CFinishedTaskActions::~CFinishedTaskActions() = default;

// A bank's import program takes a file once per run, so each arrival at done or
// error acts once: the database reports each change of state once, and a report
// of anything else (the last block's percent and speed come after the end) is
// no change of state. Tasks exchanged with the hub itself pass silently.
void CFinishedTaskActions::TaskFinishedActions(const TaskStateChange& change) {
    const FileTaskRecord& record = change.record;
    if (record.State != TaskError && record.State != TaskDone) return;
    if (record.Hidden) return;
    const StationConfig& config = g_context.m_config;
    if (config.IsPlayMusic) {
        if (record.State == TaskError) Play(m_errorSound, config.PlayErrorPath);
        else Play(m_successSound, config.PlaySuccessPath);
    }
    if (record.State == TaskDone && config.IsCallInterface && FileExists(config.CallInterfacePath)) CallInterface(record);
}

// Played from the file without waiting for it; a machine without sound plays
// nothing.
void CFinishedTaskActions::Play(std::unique_ptr<QSoundEffect>& sound, const std::string& path) {
    if (!FileExists(path)) return;
    if (!sound) sound = std::make_unique<QSoundEffect>();
    const QUrl source = QUrl::fromLocalFile(QString::fromStdString(path));
    if (sound->source() != source) sound->setSource(source);
    sound->play();
}

QString CFinishedTaskActions::InterfaceRecord(const FileTaskRecord& record) {
    const time_t finish = record.FinishTime;
    struct tm local {};
    localtime_r(&finish, &local);
    char when[32];
    snprintf(when, sizeof when, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec);
    // Joined piece by piece: a field from the hub is never read as a format.
    const FileTask& task = record.FileTask;
    const QChar bar = QLatin1Char('|');
    QString text = QString::number(record.Direction) + bar + QString::fromStdString(task.GetSrcId()) + bar +
                   QString::fromStdString(task.GetDestId()) + bar + QString::fromLatin1(when) + bar +
                   QString::number(static_cast<int32_t>(task.FileSize)) + bar +
                   QString::fromStdString(task.GetSrcFilePath());
    if (record.Direction == TaskDirRecv) text += bar + QString::fromStdString(record.GetLocalPath());
    return text;
}

// The program is started directly with the record as its one argument: no shell
// sees the record, so no character of a path or id from the hub can run
// anything. Its start is not waited for and a failure is not reported.
void CFinishedTaskActions::CallInterface(const FileTaskRecord& record) {
    QProcess::startDetached(QString::fromStdString(g_context.m_config.CallInterfacePath), {InterfaceRecord(record)});
}
