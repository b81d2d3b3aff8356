// The first configuration of a station from nothing, through the sheet alone: OK
// writes config.ini with exactly the station's keys and starts the program again
// in the same process, which comes up configured and logs on to the hub.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include "engine/config/ConfigFiles.h"
#include "harness/StationProgram.h"
#include "support/UiHub.h"
#include "support/UiTestSupport.h"

using namespace uitest;
using harness_test::StationProgram;

namespace {

// The key names of a profile file, in file order, sections as "[NAME]".
std::vector<std::string> Keys(const std::string& text) {
    std::vector<std::string> keys;
    for (const QString& line : QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('[')))
            keys.push_back(line.trimmed().toStdString());
        else
            keys.push_back(line.section(QLatin1Char('='), 0, 0).toStdString());
    }
    return keys;
}

// A run's "start <pid> <fd=target,...>" line. A target may hold spaces (a file
// deleted while open reads "... (deleted)") and even commas, so the line is cut at
// its first two spaces only, and the list before each "<digits>=" that follows a
// comma.
struct StartLine {
    QString word;
    QString pid;
    QStringList descriptors;   // "fd=target", "fd", or "-" for none
};
StartLine ParseStart(const QString& line) {
    static const QRegularExpression form(QStringLiteral("^(\\S+) (\\S+) (.*)$"));
    static const QRegularExpression nextEntry(QStringLiteral(",(?=\\d+(=|,|$))"));
    const QRegularExpressionMatch m = form.match(line);
    if (!m.hasMatch()) return {};
    return {m.captured(1), m.captured(2), m.captured(3).split(nextEntry)};
}

}  // namespace

TEST(ConfigRestartTest, ForcedOkWritesConfigIniAndTheProgramComesBackConfiguredAndLogsOn) {
    StationFolder folder;
    UiHub hub;
    ASSERT_TRUE(hub.WriteCa(folder.ProgramDir()));

    StationProgram station({MIRVO_RESTART_STATION_PATH, std::to_string(hub.Port())}, {});
    ASSERT_TRUE(station.Running());
    const pid_t pid = station.Pid();
    ASSERT_TRUE(station.WaitForEnd(150000));
    QStringList lines;
    for (const std::string& line : station.lines)
        if (!line.empty()) lines << QString::fromStdString(line);
    EXPECT_EQ(station.Wait(), 0) << lines.join(QLatin1Char('|')).toStdString();

    // Two starts in one process: the first configured the station and replaced
    // itself. The second starts with no descriptor the first one opened (it may
    // have fewer: those inherited by the first are not passed on either).
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('|')).toStdString();
    const StartLine first = ParseStart(lines[0]);
    const QString opened = lines[1].section(QLatin1Char(' '), 1);
    EXPECT_EQ(lines[1].section(QLatin1Char(' '), 0, 0), QStringLiteral("opened"));
    const StartLine second = ParseStart(lines[2]);
    EXPECT_EQ(first.word, QStringLiteral("start")) << lines[0].toStdString();
    EXPECT_EQ(second.word, QStringLiteral("start")) << lines[2].toStdString();
    EXPECT_EQ(first.pid, QString::number(pid));
    EXPECT_EQ(second.pid, QString::number(pid));
    // Numbers may shift (a descriptor inherited by the first run is gone), so the
    // second run's are compared by what they are.
    QStringList firstOpen;
    for (const QString& fd : first.descriptors) firstOpen << fd.section(QLatin1Char('='), 1);
    for (const QString& fd : second.descriptors) {
        EXPECT_TRUE(fd == QStringLiteral("-") || firstOpen.contains(fd.section(QLatin1Char('='), 1)))
            << "left open by the restart: " << fd.toStdString();
        EXPECT_NE(fd, opened + QStringLiteral("=/dev/null")) << "left open by the restart";
    }
    EXPECT_EQ(lines[3], QStringLiteral("logged-on A1 1"));
    ASSERT_EQ(hub.Control().Connects().size(), 1u);
    EXPECT_EQ(hub.Control().Connects()[0].userId, "A1");
    EXPECT_EQ(hub.Control().Connects()[0].password, UiHub::kPassword);

    const std::string config = testing_support::ReadFile(folder.CfgDir() + "/config.ini");
    const std::vector<std::string> expected = {
        "[CONFIG]",       "USERID",         "UseIpPort",    "IpAddress1",   "Port1",
        "SendPathRule",   "RecvPathRule",   "CommLine",     "SendMode",     "SendScanFreq",
        "RecvScanFreq",   "SubDir",         "AutoLink",     "ScanTime",     "IsBackup",
        "BackupPath",     "IsMoveBackup",   "IsReReadEkey", "IsQuendaMode", "IsDealLog",
        "SaveLogDay",     "IsCallInterface", "CallInterfacePath", "IsPlayMusic", "PlayErrorPath",
        "PlaySuccessPath", "BeginTime",     "EndTime",      "TimerSendTimes", "LinkUserCount",
        "LinkUsers"};
    EXPECT_EQ(Keys(config), expected) << config;
    const StationConfig saved = ReadStationConfig(folder.CfgDir() + "/config.ini");
    EXPECT_EQ(saved.USERID, "A1");
    EXPECT_EQ(saved.UseIpPort, 1);
    EXPECT_EQ(saved.IpAddress1, "127.0.0.1");
    EXPECT_EQ(saved.Port1, hub.Port());
    EXPECT_EQ(saved.LinkUsers, std::vector<std::string>({"B2"}));
    EXPECT_EQ(testing_support::ReadFile(folder.CfgDir() + "/detail.ini").substr(0, 4), "[B2]");
    // The business types were never shown: there is nothing of them to write.
    EXPECT_FALSE(testing_support::ReadFile(folder.CfgDir() + "/advn.ini").size());
    EXPECT_EQ(folder.CountLog("日志模块初始化成功"), 2u);
}
