#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <ctime>
#include <utility>

#include "platform/FileSystem.h"

namespace uitest {

QString TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return QStringLiteral("test");
    return QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name());
}

QString SavePicture(QWidget* widget, const QString& name) {
    QDir().mkpath(QStringLiteral(MIRVO_SCREENSHOT_DIR));
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path = QStringLiteral(MIRVO_SCREENSHOT_DIR) + QLatin1Char('/') + safe + QStringLiteral(".png");
    // The events run below may close and delete the widget (a splash whose time is
    // up, a dialog that answers itself): what it shows now is kept for that case,
    // and the widget is only touched again while it still lives.
    QPointer<QWidget> alive(widget);
    if (!widget->isVisible()) widget->show();
    QPixmap picture = widget->grab();
    QApplication::processEvents();
    if (alive) picture = alive->grab();   // laid out and painted by now
    return picture.save(path) ? path : QString();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

void Pump(int ms) { QTest::qWait(ms); }

std::optional<int> ProgramExitCode(int timeoutMs) {
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(-1);
    });
    guard.start(timeoutMs);
    const int code = QApplication::exec();
    if (timedOut) return std::nullopt;
    return code;
}

bool KeepsRunningFor(int ms) {
    constexpr int kStillRunning = 0x5157;   // a code the program never ends with
    // A timer of this call only: when the program ends the loop first, no quit of
    // ours is left behind to end a later loop.
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
    end.start(ms);
    return QApplication::exec() == kStillRunning;
}

bool Press(QWidget* dialog, const char* buttonName) {
    auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(buttonName));
    if (!button) return false;
    button->click();
    return true;
}

TestPrompter::TestPrompter() : picturePrefix(TestName()) { ui::SetPrompter(this); }

TestPrompter::~TestPrompter() { ui::SetPrompter(nullptr); }

int TestPrompter::CountBoxes(const QString& part) const {
    int n = 0;
    for (const auto& box : boxes) n += box.text.contains(part) ? 1 : 0;
    return n;
}

int TestPrompter::ShowBox(QWidget* parent, const ui::Box& box) {
    boxes.push_back(box);
    // Taking the picture runs events: should they delete the box's parent, the box
    // goes with it.
    QPointer<QMessageBox> message(ui::BuildMessageBox(parent, box));
    SavePicture(message, picturePrefix + QStringLiteral("-box%1").arg(boxes.size()));
    boxFrames.push_back(message ? message->frameGeometry() : QRect());
    delete message.data();
    if (onBox) return onBox(box);
    return box.buttons == ui::BoxButtons::YesNo ? ui::kAnswerYes : ui::kAnswerOk;
}

int TestPrompter::RunDialog(QDialog* dialog) {
    const QString name = dialog->objectName();
    dialogs.push_back(name);
    QPointer<QDialog> alive(dialog);
    dialog->show();
    QApplication::processEvents();
    if (alive) SavePicture(alive, picturePrefix + QLatin1Char('-') + name);
    dialogFrames.push_back(alive ? alive->frameGeometry() : QRect());
    // A dialog still being run cannot be answered once it is gone; the code that
    // runs it would read freed memory next.
    if (!alive) {
        ADD_FAILURE() << "the dialog " << name.toStdString() << " was deleted while it was being run";
        return QDialog::Rejected;
    }
    const int result = onDialog ? onDialog(dialog) : (dialog->reject(), QDialog::Rejected);
    if (alive) dialog->hide();
    return result;
}

void TestPrompter::OpenWithDesktop(const QString& path, std::function<void()> failed) {
    opened.push_back(path);
    if (realDesktop) ui::Prompter::OpenWithDesktop(path, std::move(failed));
    else if (!desktopOpens) failed();
}

StationFolder::StationFolder() : m_settings("XDG_CONFIG_HOME", Root() + "/settings") {
    // Qt reads the variable once a process: a later test's settings go to its
    // own folder only when Qt is told.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(Root() + "/settings"));
}

void StationFolder::WriteConfig(const std::string& userId, const std::vector<uint16_t>& hubPorts,
                                const std::string& extraLines) {
    WriteConfigIni(CfgDir(), userId, hubPorts, extraLines);
}

void WriteConfigIni(const std::string& cfgDir, const std::string& userId, const std::vector<uint16_t>& hubPorts,
                    const std::string& extraLines) {
    std::string hubs;
    int mask = 0;
    for (size_t i = 0; i < hubPorts.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        hubs += "IpAddress" + n + "=127.0.0.1\nPort" + n + "=" + std::to_string(hubPorts[i]) + "\n";
        mask |= 1 << i;
    }
    platform::CreateDirectories(cfgDir);
    testing_support::WriteFile(cfgDir + "/config.ini", "[CONFIG]\nUSERID=" + userId + "\n" + hubs +
                                                           "UseIpPort=" + std::to_string(mask) + "\n" + extraLines);
}

std::vector<std::string> StationFolder::LogLines() const {
    char day[16];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(day, sizeof day, "%Y%m%d", &local);
    return testing_support::ReadLines(LogDir() + "/mirvo" + day + ".log");
}

size_t StationFolder::CountLog(const std::string& part) const {
    size_t n = 0;
    for (const auto& line : LogLines()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

}  // namespace uitest
