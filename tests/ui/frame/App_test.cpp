// The application object: the splash while the frame starts (none with an
// embedding switch), owned by the frame and above it; the frame shown maximised
// inside the screen, and inside it at every start; the About box and its link;
// and the window's layout kept under "Settings", named by the program's file,
// when the frame closes.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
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
#include <QAbstractButton>
#include <QAccessible>
#include <QProcess>
#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/AboutDlg.h"
#include "app/ClientApp.h"
#include "app/StartupSplash.h"
#include "bars/LogBar.h"
#include "platform/FileSystem.h"
#include "support/Accessibility.h"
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

namespace {

// The About page where the About box of this test program looks for it, there
// while it lives. Every test of this program shares that one place, and the
// test runner runs tests side by side: a lock beside the page keeps it to one
// test at a time, held until the page is gone again.
class AboutPageInPlace {
public:
    AboutPageInPlace() : m_path(AboutPagePath(QCoreApplication::applicationDirPath())) {
        const QString dir = QFileInfo(m_path).path();
        QDir().mkpath(dir);
        m_lock = open((dir + QStringLiteral("/.page-lock")).toStdString().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(m_lock, 0);
        EXPECT_EQ(flock(m_lock, LOCK_EX), 0);
        testing_support::WriteFile(m_path.toStdString(), "# mirvo\n");
    }
    ~AboutPageInPlace() {
        QFile::remove(m_path);
        close(m_lock);   // lets the next test have the page
    }
    AboutPageInPlace(const AboutPageInPlace&) = delete;
    AboutPageInPlace& operator=(const AboutPageInPlace&) = delete;
    const QString& Path() const { return m_path; }

private:
    QString m_path;
    int m_lock = -1;
};

QString FailedToOpen(const QString& page) {
    return QStringLiteral("无法打开此文件[%1],请检查是否有打开文本文件的程序").arg(page);
}

}  // namespace

// The maker's line is a link to the program's description: a link to assistive
// technology, followed by a click, by Return or Space on it, and by its
// accessible action; one that is not there is said so.
TEST_F(AppTest, TheAboutBoxsLinkIsFollowedByClickReturnSpaceAndItsAccessibleAction) {
    AccessibilityOn accessibility;
    folder.WriteConfig("A1", {});
    CMainFrame& f = StartFrame();
    WaitForStartupLogin();
    const AboutPageInPlace page;
    prompter.onDialog = [&](QDialog* dialog) {
        auto* link = dialog->findChild<QAbstractButton*>(QStringLiteral("Link"));
        EXPECT_TRUE(link);
        if (!link) return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(link->toolTip(), page.Path());
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(link);
        EXPECT_TRUE(read && read->actionInterface());
        if (!read || !read->actionInterface()) return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(read->role(), QAccessible::Link);
        EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("mirvo"));
        EXPECT_TRUE(read->state().focusable);
        EXPECT_TRUE(read->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        link->click();
        EXPECT_EQ(prompter.opened.size(), 1u) << "a click";
        // The keys go to the focus, as a person's do: OK has it at first, Tab
        // takes it to the link.
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        EXPECT_EQ(QApplication::focusWidget(), ok);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), link);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(prompter.opened.size(), 2u) << "Return";
        EXPECT_TRUE(dialog->isVisible()) << "Return on the link closed the box";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(prompter.opened.size(), 3u) << "Space";
        read->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(prompter.opened.size(), 4u) << "the accessible action";
        SavePicture(dialog, TestName() + QStringLiteral("-link-focused"));
        dialog->accept();
        return dialog->result();
    };
    f.OnAppAbout();
    EXPECT_EQ(prompter.opened, std::vector<QString>(4, page.Path()));
    EXPECT_TRUE(prompter.boxes.empty());

    // Away: a box says where it was looked for, and nothing is opened.
    QFile::remove(page.Path());
    prompter.onDialog = [](QDialog* dialog) {
        dialog->findChild<QAbstractButton*>(QStringLiteral("Link"))->click();
        dialog->accept();
        return dialog->result();
    };
    f.OnAppAbout();
    EXPECT_EQ(prompter.opened.size(), 4u);
    EXPECT_TRUE(prompter.SawBox(QStringLiteral("无法找到此文件[") + page.Path()));
}

// The link hands the page's address to the desktop's opener on PATH (here a
// stand-in that writes down what it is given); an opener that gives up, or
// none, gets the box that names the page.
TEST_F(AppTest, TheAboutBoxsLinkHandsThePageToTheDesktopsOpener) {
    folder.WriteConfig("A1", {});
    CMainFrame& f = StartFrame();
    WaitForStartupLogin();
    const AboutPageInPlace page;
    prompter.realDesktop = true;
    const struct {
        const char* what;
        int exitCode;   // -1: no opener on PATH
    } cases[] = {{"an opener that opens it", 0}, {"an opener that finds no program for it", 3}, {"no opener", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir bin;
        const std::string handed = bin / "handed";
        if (c.exitCode >= 0) {
            const std::string opener = bin / "xdg-open";
            testing_support::WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + handed + "'\nexit " +
                                                   std::to_string(c.exitCode) + "\n");
            ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
        }
        const testing_support::ScopedEnv path("PATH", bin.Path());
        prompter.boxes.clear();
        prompter.onDialog = [](QDialog* dialog) {
            dialog->findChild<QAbstractButton*>(QStringLiteral("Link"))->click();
            dialog->accept();
            return dialog->result();
        };
        f.OnAppAbout();
        // The opener's end is handled once its watch is gone.
        ASSERT_TRUE(WaitFor([] { return qApp->findChildren<QProcess*>().isEmpty(); }, kWait));
        if (c.exitCode >= 0) {
            EXPECT_EQ(testing_support::ReadFile(handed),
                      QUrl::fromLocalFile(page.Path()).toString(QUrl::FullyEncoded).toStdString() + "\n");
        }
        if (c.exitCode == 0) {
            EXPECT_TRUE(prompter.boxes.empty());
        } else {
            ASSERT_EQ(prompter.boxes.size(), 1u);
            EXPECT_EQ(prompter.boxes[0].text, FailedToOpen(page.Path()));
            EXPECT_EQ(prompter.boxes[0].caption, QStringLiteral("提示"));
            EXPECT_EQ(prompter.boxes[0].icon, BoxIcon::Warning);
        }
    }
}

// The page is there for the program as the build leaves it (as for an install,
// which the install test shows).
TEST_F(AppTest, TheBuiltProgramFindsItsAboutPage) {
    const QString page = AboutPagePath(QFileInfo(QStringLiteral(MIRVO_PROGRAM_PATH)).path());
    ASSERT_TRUE(platform::IsRegularFile(page.toStdString())) << page.toStdString();
    EXPECT_EQ(testing_support::ReadFile(page.toStdString()).rfind("# mirvo\n", 0), 0u);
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
