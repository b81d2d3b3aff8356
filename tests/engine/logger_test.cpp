#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "engine/LogFormat.h"
#include "engine/Logger.h"
#include "engine/TransferContext.h"
#include "engine/Utils.h"
#include "engine/WindowMessages.h"
#include "platform/FileSystem.h"
#include "support/PlantedFifo.h"
#include "support/TestSupport.h"

using testing_support::ProgramHome;
using testing_support::ReadLines;
using testing_support::RecordingTarget;

namespace {
std::string Today() { return std::to_string(TodayYmd()); }
}  // namespace

TEST(Logger, WritesNothingBeforeAFileIsSet) {
    CLogger log;
    EXPECT_EQ(log.Log(nullptr, 1, "x"), 0);
    EXPECT_EQ(log.Log(nullptr, 0, "x"), 1);   // level 0 returns at once
}

TEST(Logger, DayLogsGoToTheLogFolderBesideTheProgramFolder) {
    ProgramHome home;
    RecordingTarget main(true);
    CTransferContext context;
    context.OpenDayLogs();
    std::string mainPath = home.LogDir() + "/mirvo" + Today() + ".log";
    std::string filePath = home.LogDir() + "/file" + Today() + ".txt";
    EXPECT_EQ(g_mainLog.Path(), mainPath);
    auto mainLines = ReadLines(mainPath);
    auto fileLines = ReadLines(filePath);
    ASSERT_EQ(mainLines.size(), 1u);
    ASSERT_EQ(fileLines.size(), 1u);
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d :  \[信息\] 日志模块初始化成功)");
    EXPECT_TRUE(std::regex_match(mainLines[0], line)) << mainLines[0];
    EXPECT_NE(fileLines[0].find(" :  [信息] 文件日志初始化成功"), std::string::npos);
    EXPECT_EQ(main.Count(UM_LOG_LINE), 0u);   // level 1 goes to the file only
}

TEST(Logger, LevelsDecideFileAndPane) {
    ProgramHome home;
    RecordingTarget main(true), other;
    CLogger log;
    log.SetFile("t.log");
    struct {
        int level;
        const char* name;
        bool posted;
    } cases[] = {{0, nullptr, false}, {1, "信息", false}, {2, "信息", true}, {3, "警告", true},
                 {4, "错误", true},    {5, "主站提示", true}, {6, "", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(log.Log(nullptr, c.level, "level %d %s", c.level, "text"), 1);
    }
    auto lines = ReadLines(home.LogDir() + "/t.log");
    ASSERT_EQ(lines.size(), 6u);   // level 0 is never written
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& c = cases[i + 1];
        EXPECT_EQ(lines[i], std::string(" [") + c.name + "] level " + std::to_string(c.level) + " text");
    }
    auto posted = main.Take();
    ASSERT_EQ(posted.size(), 5u);
    auto* first = posted[0].Payload<LogLine>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->level, "信息");
    EXPECT_EQ(first->text, "level 2 text");
    EXPECT_EQ(first->time.size(), 19u);
    EXPECT_EQ(posted[3].Payload<LogLine>()->level, "主站提示");

    // A target window given to the call takes the line instead of the main window.
    log.Log(&other, 3, "%s", "to other");
    EXPECT_EQ(other.Count(UM_LOG_LINE), 1u);
    EXPECT_EQ(main.Count(UM_LOG_LINE), 0u);
}

TEST(Logger, OutsideTextIsDataAndAnUnwritableFileStillReachesThePane) {
    ProgramHome home;
    RecordingTarget main(true);
    CLogger log;
    log.SetFile("sub/missing/t.log");   // its folder does not exist: the file cannot open
    EXPECT_EQ(log.Log(nullptr, 3, "%s", "hub says %s %n"), 0);
    auto posted = main.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].Payload<LogLine>()->text, "hub says %s %n");
}

// Text from outside may hold line breaks and terminal controls: each record still
// takes exactly one line, in the file and in the pane, with those characters shown
// as escapes. Tabs (the system's own texts use them) and other text stay as they are.
TEST(Logger, ControlCharactersInOutsideTextAreEscapedSoARecordIsOneLine) {
    ProgramHome home;
    RecordingTarget main(true);
    CLogger log;
    log.SetFile("t.log");
    struct {
        const char* outside;
        const char* shown;
    } const cases[] = {
        {"cn=hub\n2024-01-31 10:00:00 :  [警告] forged", "cn=hub\\n2024-01-31 10:00:00 :  [警告] forged"},
        {"a.txt\r2024-01-31 [错误] over", "a.txt\\r2024-01-31 [错误] over"},
        {"\x1b[2K\x1b]0;title\x07", "\\x1B[2K\\x1B]0;title\\x07"},
        {"C1 \xC2\x9B" "31m, DEL \x7F, NEL \xC2\x85", "C1 \\u009B31m, DEL \\x7F, NEL \\u0085"},
        {"sub\\文件\t名.txt \xC2\xA0", "sub\\文件\t名.txt \xC2\xA0"},
    };
    for (const auto& c : cases) log.Log(nullptr, 3, "收到[%s]\t结束", c.outside);

    const auto lines = ReadLines(home.LogDir() + "/t.log");
    ASSERT_EQ(lines.size(), std::size(cases));
    auto posted = main.Take();
    ASSERT_EQ(posted.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string text = std::string("收到[") + cases[i].shown + "]\t结束";
        EXPECT_EQ(lines[i], " [警告] " + text);
        EXPECT_EQ(posted[i].Payload<LogLine>()->text, text);
    }
}

// The format is the program's own text: its line breaks are line breaks, in the
// file and in the pane, while the same characters in an argument on that line are
// escaped.
TEST(Logger, LineBreaksOfTheFormatStayWhileThoseOfAnArgumentAreEscaped) {
    ProgramHome home;
    RecordingTarget main(true);
    CLogger log;
    log.SetFile("t.log");
    log.Log(nullptr, 1, "关闭应用程序,系统运行：%ld时 %02ld分 %02ld秒!\n\n", 1L, 2L, 3L);
    log.Log(nullptr, 3, "第一行\n文件[%s]%c", "a\nb", '\n');
    EXPECT_EQ(testing_support::ReadFile(home.LogDir() + "/t.log"),
              " [信息] 关闭应用程序,系统运行：1时 02分 03秒!\n\n\n"
              " [警告] 第一行\n文件[a\\nb]\\n\n");
    auto posted = main.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].Payload<LogLine>()->text, "第一行\n文件[a\\nb]\\n");
}

namespace {
std::string LogText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string LogText(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = FormatLogText(fmt, args);
    va_end(args);
    return text;
}
}  // namespace

// Every conversion the program's formats use takes its argument as printf does
// (the arguments after it land where they belong), and only the arguments' text
// is escaped.
TEST(LogFormat, FormatsAsPrintfAndEscapesOnlyTheArguments) {
    const long long big = 1LL << 40;
    const size_t size = 123456789012u;
    int written = 7;
    struct {
        std::string got;
        const char* expected;
    } const cases[] = {
        {LogText("%d|%5d|%-4d|%u|%x|%#X|%o", -3, 42, 7, 3000000000u, 255, 255, 8), "-3|   42|7   |3000000000|ff|0XFF|10"},
        {LogText("%ld %lu %lld %zu %02ld", -5L, 6UL, big, size, 4L), "-5 6 1099511627776 123456789012 04"},
        {LogText("%hd %hhu", static_cast<short>(-2), static_cast<unsigned char>(200)), "-2 200"},
        {LogText("%.2f %e %g %Lg", 1.005, 1e6, 0.5, 2.5L), "1.00 1.000000e+06 0.5 2.5"},
        {LogText("[%*s|%-*s|%.*s|%.3s]", 4, "ab", 3, "c", 2, "xyz", "uvwxyz"), "[  ab|c  |xy|uvw]"},
        {LogText("100%% %s %c", "完成", 'k'), "100% 完成 k"},
        {LogText("%s%n after", "x", &written), "x after"},
        {LogText("行一\n行二\r\t%s\t%s", "a\r\nb", "\x1b[2K"), "行一\n行二\r\ta\\r\\nb\t\\x1B[2K"},
        // A C1 control cannot be made of two arguments put side by side.
        {LogText("%s%s", "x\xC2", "\x85y"), "x\\xC2\x85y"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
    EXPECT_EQ(written, 7) << "%n writes nothing";
}

namespace {
// Holds the thread that posts to it, inside the log's lock (a line is posted while
// it is held), until let go: as a write on a hung disk would hold it.
class HoldingTarget : public platform::MessageTarget {
public:
    void Post(platform::WindowMessage) override {
        inside.Set();
        letGo.Wait(60000);
    }
    testing_support::Signal inside, letGo;
};
}  // namespace

// The exit's last word may not wait: TryLog writes the line Log would write when
// the log is free, gives up at once while another thread holds the log, and
// writes nothing to a FIFO no one reads (Log would wait there for a reader).
TEST(Logger, TryLogWritesOnlyWhatItCanWithoutWaiting) {
    ProgramHome home;
    RecordingTarget main(true);
    CLogger log;
    const std::string path = home.LogDir() + "/t.log";
    log.SetFile("t.log");
    EXPECT_EQ(log.TryLog(3, "free [%s]", "a\nb"), 1);
    EXPECT_EQ(log.TryLog(0, "level 0"), 0);
    EXPECT_EQ(ReadLines(path), std::vector<std::string>({" [警告] free [a\\nb]"}));
    EXPECT_EQ(main.Count(UM_LOG_LINE), 0u);   // the file only: the window may be gone

    HoldingTarget holding;
    std::thread holder([&] { log.Log(&holding, 3, "held"); });
    ASSERT_TRUE(holding.inside.Wait(20000));
    EXPECT_EQ(log.TryLog(3, "while held"), 0);
    holding.letGo.Set();
    holder.join();
    EXPECT_EQ(ReadLines(path), std::vector<std::string>({" [警告] free [a\\nb]", " [警告] held"}));

    platform::DeleteFileAt(path);
    const testing_support::PlantedFifo hung(path);
    ASSERT_TRUE(hung.Made());
    EXPECT_EQ(log.TryLog(3, "to a hung log"), 0);
}
