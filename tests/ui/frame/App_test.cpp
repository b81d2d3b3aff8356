// The application object: the splash while the frame starts (none with an
// embedding switch), owned by the frame and above it; the frame shown maximised
// inside the screen, and inside it at every start; the About box and its link;
// and the window's layout kept under "Settings", named by the program's file,
// when the frame closes.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QSplashScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "app/ClientApp.h"
#include "app/StartupSplash.h"
#include "bars/LogBar.h"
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
    const QRect screen = frame->screen()->availableGeometry();
    EXPECT_EQ(frame->screen()->geometry(), QRect(0, 0, 1024, 768));   // the tests' screen
    EXPECT_TRUE(screen.contains(frame->frameGeometry())) << "the frame reaches past the screen";
    // Un-maximised it keeps the screen's free area, so a window manager that
    // does not maximise still shows every column.
    EXPECT_EQ(frame->normalGeometry().size(), screen.size());
    // The log pane has its height of 150 in the frame as large as the screen.
    EXPECT_EQ(frame->LogBar()->height(), 150);
    SavePicture(frame, TestName() + QStringLiteral("-frame"));
    ASSERT_TRUE(WaitFor([] { return CurrentStartupSplash() == nullptr; }, kWait));
    EXPECT_GE(clock.elapsed(), 750);
    prompter.onBox = [](const Box&) { return kAnswerOk; };
    app.MainFrame()->close();
    EXPECT_EQ(app.ExitInstance(0), 0);
}

namespace {

// Counts the times a widget is put on top of its siblings.
class RaiseCounter : public QObject {
public:
    int raised = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        raised += event->type() == QEvent::ZOrderChange ? 1 : 0;
        return false;
    }
};

}  // namespace

// The splash is owned by the frame, and every window of the program shown while
// it is up (the frame, the log-on's dialogs) has it raised over it again.
TEST_F(AppTest, TheSplashIsOwnedByTheFrameAndStaysAboveEveryWindowShownMeanwhile) {
    folder.WriteConfig("A1", {});
    CClientApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("mirvo")}));
    // Nothing has run since: the splash's time cannot have ended yet.
    QPointer<QSplashScreen> splash = CurrentStartupSplash();
    ASSERT_TRUE(splash);
    ASSERT_TRUE(splash->windowHandle());
    EXPECT_EQ(splash->windowHandle()->transientParent(), app.MainFrame()->windowHandle());
    RaiseCounter counter;
    splash->installEventFilter(&counter);
    // The frame was shown after the splash: it is raised over it.
    QCoreApplication::sendPostedEvents(splash, QEvent::MetaCall);
    EXPECT_GE(counter.raised, 1) << "not raised over the frame";
    // So it is over a dialog shown meanwhile.
    {
        const int before = counter.raised;
        QDialog dialog(app.MainFrame());
        dialog.show();
        ASSERT_TRUE(splash) << "gone before its time";
        QCoreApplication::sendPostedEvents(splash, QEvent::MetaCall);
        EXPECT_GT(counter.raised, before) << "not raised over the dialog";
    }
    if (splash) splash->removeEventFilter(&counter);
    prompter.onBox = [](const Box&) { return kAnswerOk; };
    app.MainFrame()->close();
    app.ExitInstance(0);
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

// The maker's line is a link to the program's description installed beside it;
// one that is not there is said so.
TEST_F(AppTest, TheAboutBoxLinksToTheProgramsDescription) {
    folder.WriteConfig("A1", {});
    CMainFrame& f = StartFrame();
    WaitForStartupLogin();
    const QString readme = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/doc/mirvo/README.md");
    QString href;
    prompter.onDialog = [&](QDialog* dialog) {
        auto* link = dialog->findChild<QLabel*>(QStringLiteral("Link"));
        EXPECT_TRUE(link);
        if (!link) return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(link->textFormat(), Qt::RichText);
        EXPECT_TRUE(link->textInteractionFlags() & Qt::LinksAccessibleByMouse);
        const QString text = link->text();
        const int start = text.indexOf(QStringLiteral("href=\"")) + 6;
        href = text.mid(start, text.indexOf(QLatin1Char('"'), start) - start);
        Q_EMIT link->linkActivated(href);   // as a click on it
        dialog->accept();
        return dialog->result();
    };
    QFile::remove(readme);
    f.OnAppAbout();
    EXPECT_EQ(QUrl(href).toLocalFile(), readme);
    EXPECT_TRUE(prompter.opened.empty());
    EXPECT_TRUE(prompter.SawBox(QStringLiteral("无法找到此文件[") + readme));

    ASSERT_TRUE(QDir().mkpath(QFileInfo(readme).path()));
    testing_support::WriteFile(readme.toStdString(), "# mirvo\n");
    f.OnAppAbout();
    QFile::remove(readme);
    EXPECT_EQ(prompter.opened, std::vector<QString>({readme}));
    EXPECT_LE(prompter.dialogFrames.back().width(), f.screen()->availableGeometry().width());
}

// The layout is kept under the program file's own name: a renamed copy keeps a
// layout of its own.
TEST_F(AppTest, TheLayoutIsKeptUnderTheProgramFilesName) {
    struct KeepName {
        QString name = QCoreApplication::applicationName();
        ~KeepName() { QCoreApplication::setApplicationName(name); }
    } keep;
    CClientApp::NameApplication();
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("orka"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("ui_tests"));   // this program's file
    folder.WriteConfig("A1", {});
    StartFrame();
    WaitForStartupLogin();
    CloseFrame();
    QSettings settings;
    EXPECT_TRUE(settings.fileName().endsWith(QStringLiteral("/orka/ui_tests.conf"))) << settings.fileName().toStdString();
    EXPECT_FALSE(settings.value(QStringLiteral("Settings/State")).toByteArray().isEmpty());
}

TEST_F(AppTest, LayoutIsKeptUnderSettingsWhenTheFrameCloses) {
    folder.WriteConfig("A1", {});
    StartFrame();
    WaitForStartupLogin();
    CloseFrame();
    QSettings settings;
    EXPECT_FALSE(settings.value(QStringLiteral("Settings/State")).toByteArray().isEmpty());
    EXPECT_TRUE(settings.value(QStringLiteral("Settings/Frame")).toRect().isValid());
    EXPECT_TRUE(settings.value(QStringLiteral("Settings/Client")).toRect().isValid());
}

// The frame, title and status bar included, stands inside the screen's free
// area at every start, whatever was kept of it (the offscreen platform draws a
// frame of 2 px round a window, as a window manager that does not maximise
// would). The frame comes back where it stood at the close.
TEST_F(AppTest, TheFrameStandsInsideTheScreenAtEveryStart) {
    folder.WriteConfig("A1", {});
    const struct {
        const char* what;
        QRect frame, client;   // kept from an earlier run; none when invalid
    } cases[] = {
        {"nothing kept: the first start", {}, {}},
        {"kept without a window manager (no frame)", {0, 0, 1024, 768}, {0, 0, 1024, 768}},
        {"kept partly below and right of the screen", {600, 500, 800, 600}, {601, 522, 798, 577}},
        {"kept larger than the screen", {-40, -30, 1400, 900}, {-39, -8, 1398, 877}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QSettings settings;
            settings.remove(QStringLiteral("Settings"));
            if (c.frame.isValid()) {
                settings.setValue(QStringLiteral("Settings/Frame"), c.frame);
                settings.setValue(QStringLiteral("Settings/Client"), c.client);
            }
        }
        QRect first;
        for (const char* start : {"the start", "the next start"}) {
            SCOPED_TRACE(start);
            CMainFrame& f = StartFrame();
            WaitForStartupLogin();
            const QRect screen = f.screen()->availableGeometry();
            const QRect outer = f.frameGeometry();
            EXPECT_NE(outer, f.geometry()) << "no frame drawn round it: nothing is shown";
            EXPECT_TRUE(screen.contains(outer)) << "the frame stood at " << outer.x() << "," << outer.y() << " "
                                                << outer.width() << "x" << outer.height();
            if (first.isNull()) {
                first = outer;
                SavePicture(&f, TestName() + QStringLiteral("-") + QString::number(&c - cases));
            } else {
                EXPECT_EQ(outer, first) << "not where it stood at the close";
            }
            CloseFrame();
            prompter.dialogs.clear();
        }
    }
}
