// The frame comes back on the screen it was closed on: two screens side by side
// (the left one primary), the frame kept on either, partly past the right one's
// edge, or on a screen that is no longer there. Offscreen, with the same station
// folder and test prompter as the other window tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <cstdlib>
#include <cstring>

#include "support/FrameFixture.h"

using namespace uitest;

namespace {

class TwoScreensTest : public FrameFixture {};

QRect AreaOf(int screen) { return QGuiApplication::screens().at(screen)->availableGeometry(); }

}  // namespace

TEST_F(TwoScreensTest, TheFrameComesBackOnTheScreenItWasClosedOn) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
    folder.WriteConfig("A1", {});
    // The frame the offscreen platform draws round a window: 2 px each side.
    const QMargins frameMargins(2, 2, 2, 2);
    const struct {
        const char* what;
        QRect kept;     // the frame as it was kept
        int screen;     // the screen it comes back on
        QRect placed;   // the frame as it comes back
    } cases[] = {
        {"on the right screen", {2100, 100, 1000, 700}, 1, {2100, 100, 1000, 700}},
        {"on the left screen", {100, 100, 1000, 700}, 0, {100, 100, 1000, 700}},
        {"mostly on the right screen, past its edge", {2900, 100, 1000, 700}, 1, {2200, 100, 1000, 700}},
        {"on a screen no longer there", {4000, 100, 1000, 700}, 0, {920, 100, 1000, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QSettings settings;
            settings.remove(QStringLiteral("Settings"));
            settings.setValue(QStringLiteral("Settings/Frame"), c.kept);
            settings.setValue(QStringLiteral("Settings/Client"), c.kept.marginsRemoved(frameMargins));
        }
        for (const char* start : {"the start", "the next start"}) {
            SCOPED_TRACE(start);
            CMainFrame& f = StartFrame();
            WaitForStartupLogin();
            const QRect outer = f.frameGeometry();
            EXPECT_EQ(outer, c.placed) << "the frame stood at " << outer.x() << "," << outer.y() << " "
                                       << outer.width() << "x" << outer.height();
            EXPECT_TRUE(AreaOf(c.screen).contains(outer));
            EXPECT_EQ(f.screen(), QGuiApplication::screens().at(c.screen));
            CloseFrame();
            prompter.dialogs.clear();
        }
    }
}

int main(int argc, char** argv) {
    const char* platform = getenv("QT_QPA_PLATFORM");
    if (!platform || strcmp(platform, "offscreen") == 0)
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" MIRVO_TWO_SCREEN_CONFIG, 1);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("orka"));
    QCoreApplication::setApplicationName(QStringLiteral("mirvo"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
