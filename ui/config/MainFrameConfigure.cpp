// The configuration sheet, opened by the command or, forced, at a start without
// configuration.
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "app/Prompter.h"
#include "config/ConfigPropSheet.h"
#include "engine/Logger.h"
#include "frame/MainFrame.h"
#include "platform/ProcessRestart.h"

using namespace ui;

namespace {

// The new run of the program comes up with the configuration just written. Nothing
// of this run is shut down or saved: no link, no task and no thread has started.
[[noreturn]] void RestartProgram() {
    platform::RestartInPlace();
    LOG_MAIN(3, "重新启动程序失败[%s]", std::strerror(errno));
    _exit(-1);
}

}  // namespace

int CMainFrame::ConfigureAndRestart(int forced) {
    CConfigPropSheet sheet(QStringLiteral("参数配置"), this);
    if (RunModal(&sheet) == QDialog::Accepted) {
        if (!forced) {
            MessageBox(this, QStringLiteral("如果希望修改后的参数配置生效，请重启程序！"), QStringLiteral("提示"),
                       BoxIcon::Warning);
            return 0;
        }
        MessageBox(this, QStringLiteral("您已经进行了参数配置，现在必须重启程序！\r\n点击[确认]后程序将自动重启。"),
                   QStringLiteral("提示"), BoxIcon::Warning);
        RestartProgram();
    }
    if (forced) {
        // A quit asked for before the event loop runs would be lost: queue it.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
    return 0;
}
