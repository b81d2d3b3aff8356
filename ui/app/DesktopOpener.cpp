#include "app/DesktopOpener.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace ui {

void OpenWithDesktopOpener(const QString& path, std::function<void()> failed) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        failed();
        return;
    }
    // Owned by the application, so one still running at the end is stopped
    // then; its end is no failure to report.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    // As a program started apart: nothing to read, its words where the program's go.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    auto ended = [process, failed](bool success) {
        if (!success && !QCoreApplication::closingDown()) failed();
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, [ended](int code, QProcess::ExitStatus status) {
        ended(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) ended(false);   // the other errors end in finished
    });
    process->start();
}

}  // namespace ui
