// A station window as a program of its own, for the test of the restart after
// the first configuration, which replaces the running process. Every box is
// answered Yes or OK; the configuration sheet is filled with the station id "A1",
// the test hub on 127.0.0.1 at the port given as the first argument and one
// contact; the login takes soft encryption and the hub's system password.
//
// Standard output, one line per event:
//   start <pid> <descriptors above standard error: fd=target, comma-separated>
//   opened <fd>      (the first run only: a descriptor opened without close-on-exec,
//                     as a library may leave one; the restart must not pass it on)
//   logged-on <station id> <number of contacts the engine runs with>
//   timeout
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/StartupSplash.h"
#include "config/ConfigPropSheet.h"
#include "config/DetailDlg.h"
#include "config/DetailPropPage.h"
#include "engine/config/FolderLayout.h"
#include "engine/TransferContext.h"
#include "frame/MainFrame.h"
#include "platform/FileSystem.h"
#include "support/LoginAnswer.h"
#include "support/UiHub.h"
#include "support/UiTestSupport.h"

namespace {

std::string OpenDescriptors() {
    std::string list;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return "?";
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd <= 2 || fd == own) continue;
        list += (list.empty() ? "" : ",") + std::string(entry->d_name);
        char target[256] = {};
        if (readlink((std::string("/proc/self/fd/") + entry->d_name).c_str(), target, sizeof target - 1) > 0) list += std::string("=") + target;
    }
    closedir(dir);
    return list.empty() ? "-" : list;
}

void Fill(QWidget* dialog, const char* name, const QString& text) {
    if (auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(name))) edit->setText(text);
}

int Answer(QDialog* dialog, const QString& hubPort) {
    if (auto* sheet = qobject_cast<CConfigPropSheet*>(dialog)) {
        Fill(sheet, "UserIdEdit", QStringLiteral("A1"));
        sheet->findChild<QCheckBox*>(QStringLiteral("AddressCheck1"))->click();
        Fill(sheet, "IpEdit1", QStringLiteral("127.0.0.1"));
        Fill(sheet, "PortEdit1", hubPort);
        sheet->PageList()->setCurrentRow(1);
        sheet->ContactPage()->AddButton()->click();
        uitest::Press(sheet, "OkButton");
    } else if (auto* contact = qobject_cast<CDetailDlg*>(dialog)) {
        Fill(contact, "UserIdEdit", QStringLiteral("B2"));
        Fill(contact, "UserNameEdit", QStringLiteral("乙站"));
        Fill(contact, "SendPathEdit", QStringLiteral("/data/out/B2"));
        Fill(contact, "RecvPathEdit", QStringLiteral("/data/in/B2"));
        uitest::Press(contact, "OkButton");
    } else {
        return uitest::AnswerLoginDialog(dialog, 0, "", uitest::UiHub::kPassword);
    }
    return dialog->result();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::printf("start %d %s\n", static_cast<int>(getpid()), OpenDescriptors().c_str());
    if (!platform::PathExists(FolderLayout::Current().ConfigIni())) std::printf("opened %d\n", open("/dev/null", O_RDONLY));
    std::fflush(stdout);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("orka"));
    QCoreApplication::setApplicationName(QStringLiteral("mirvo"));
    const QString hubPort = QString::fromLatin1(argv[1]);
    uitest::TestPrompter prompter;
    prompter.picturePrefix = QStringLiteral("RestartStation");
    prompter.onDialog = [&](QDialog* dialog) { return Answer(dialog, hubPort); };
    EnableStartupSplash(false);

    int code = 0;
    {
        CMainFrame frame;
        frame.Create();
        frame.show();
        if (QTest::qWaitFor([] { return g_context.m_loggedOn.Get() != 0; }, 60000)) {
            std::printf("logged-on %s %zu\n", g_context.m_config.USERID.c_str(), g_context.m_linkUsers.size());
            uitest::SavePicture(&frame, QStringLiteral("RestartStation-logged-on"));
        } else {
            std::printf("timeout\n");
            code = 3;
        }
        std::fflush(stdout);
        frame.close();   // the exit question is answered OK
    }
    return code;
}
