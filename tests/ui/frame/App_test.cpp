// The application object: the splash while the frame starts (none with an
// embedding switch), the frame shown maximised, the About box, and the window's
// layout kept under "Settings" when the frame closes.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QSplashScreen>
#include <QTimer>

#include "app/ClientApp.h"
#include "app/StartupSplash.h"
#include "support/FrameFixture.h"

using namespace uitest;
using namespace ui;

namespace {

class AppTest : public FrameFixture {};

}  // namespace

TEST_F(AppTest, SplashStaysAtLeast750MsThroughAClickAndTheFrameFillsTheScreen) {
    folder.WriteConfig("A1", {});
    CClientApp app;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(app.InitInstance({QStringLiteral("mirvo")}));
    QPointer<QSplashScreen> splash = CurrentStartupSplash();
    ASSERT_TRUE(splash);
    // A click does not end it before its time. Delivered at once, before any
    // event is handled: a slow start-up may already have used up the 750 ms,
    // and the first pass of the event loop then ends the splash.
    const QPointF inside(10, 10);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, inside, splash->mapToGlobal(inside), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(splash, &click);
        ASSERT_TRUE(splash);
        EXPECT_TRUE(splash->isVisible());
    }
    SavePicture(splash, TestName() + QStringLiteral("-splash"));
    CMainFrame* frame = app.MainFrame();
    EXPECT_TRUE(frame->isMaximized());
    // Un-maximised it keeps the screen's free area, so a window manager that
    // does not maximise still shows every column.
    EXPECT_EQ(frame->normalGeometry(), frame->screen()->availableGeometry());
    SavePicture(frame, TestName() + QStringLiteral("-frame"));
    ASSERT_TRUE(WaitFor([] { return CurrentStartupSplash() == nullptr; }, kWait));
    EXPECT_GE(clock.elapsed(), 750);
    prompter.onBox = [](const Box&) { return kAnswerOk; };
    app.MainFrame()->close();
    EXPECT_EQ(app.ExitInstance(0), 0);
}

// The events run while a picture is taken may delete the widget, as the splash
// deletes itself when its time is up: the picture is what it showed, and the
// widget is not read once it is gone.
TEST_F(AppTest, AWidgetDeletedWhileItsPictureIsTakenKeepsItsPicture) {
    QPointer<QLabel> label = new QLabel(QStringLiteral("Velmar"));
    label->show();
    QTimer::singleShot(0, qApp, [label] { delete label.data(); });
    const QString path = SavePicture(label, TestName());
    EXPECT_FALSE(label);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_FALSE(QPixmap(path).isNull());
}

TEST_F(AppTest, AnEmbeddingSwitchKeepsTheSplashAway) {
    folder.WriteConfig("A1", {});
    CClientApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("mirvo"), QStringLiteral("-Embedding")}));
    EXPECT_EQ(CurrentStartupSplash(), nullptr);
    prompter.onBox = [](const Box&) { return kAnswerOk; };
    app.MainFrame()->close();
    app.ExitInstance(0);
}

TEST_F(AppTest, AboutShowsEditionVersionAndDates) {
    folder.WriteConfig("A1", {});
    CMainFrame& f = StartFrame();
    WaitForStartupLogin();
    QStringList seen;
    prompter.onDialog = [&](QDialog* dialog) {
        for (const char* name : {"Title", "Edition", "Version", "VersionDate", "BuildDate"})
            seen << dialog->findChild<QLabel*>(QString::fromLatin1(name))->text();
        dialog->accept();
        return dialog->result();
    };
    f.OnAppAbout();
    EXPECT_EQ(seen, QStringList({"Velmar金融数据交换平台文件传输系统", "企业版", "V04.03", "2011/11/03", "2011/11/03"}));
    EXPECT_EQ(prompter.dialogs.back(), QStringLiteral("AboutDlg"));
}

TEST_F(AppTest, LayoutIsKeptUnderSettingsWhenTheFrameCloses) {
    folder.WriteConfig("A1", {});
    StartFrame();
    WaitForStartupLogin();
    CloseFrame();
    QSettings settings;
    EXPECT_FALSE(settings.value(QStringLiteral("Settings/State")).toByteArray().isEmpty());
    EXPECT_FALSE(settings.value(QStringLiteral("Settings/Geometry")).toByteArray().isEmpty());
}
