// The window tests' entry: one QApplication for the process, then every test.
// Offscreen (unless the environment names another platform) on one screen of
// 1024 x 768, the smallest a station's desktop has: every window and dialog is
// tested, and pictured, at the size it has there.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* platform = getenv("QT_QPA_PLATFORM");
    if (!platform || strcmp(platform, "offscreen") == 0)
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" MIRVO_TEST_SCREEN_CONFIG, 1);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("orka"));
    QCoreApplication::setApplicationName(QStringLiteral("mirvo"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
