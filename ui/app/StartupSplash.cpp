#include "app/StartupSplash.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSplashScreen>
#include <QTimer>

namespace {

bool s_enabled = true;
QPointer<QSplashScreen> s_splash;
constexpr int kSplashMs = 750;

// Only its timer ends the splash: a click, which would close a plain splash
// screen at once, passes it by. Nothing of the program covers it meanwhile:
// every window of the program shown while it is up (the frame, the log-on's
// dialogs) has it raised over it again once that window is on the screen, which
// a window manager's stacking and a desktop without one both obey.
class CStartupSplash : public QSplashScreen {
public:
    using QSplashScreen::QSplashScreen;

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched != this && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);   // after it is mapped
        return false;
    }
};

// The title goes onto the picture at run time, in the program's font.
QPixmap SplashPicture() {
    QPixmap picture(QStringLiteral(":/splash.png"));
    if (picture.isNull()) return picture;
    QPainter painter(&picture);
    QFont font = painter.font();
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(20, 40, 90));
    const QRect area(picture.width() * 2 / 5, 0, picture.width() * 3 / 5 - 16, picture.height());
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                     QStringLiteral("Velmar金融数据交换平台\n文件传输系统\n企业版 V04.03"));
    return picture;
}

}  // namespace

void EnableStartupSplash(bool enable) { s_enabled = enable; }

void ShowStartupSplash(QWidget* parent) {
    if (!s_enabled || s_splash) return;
    const QPixmap picture = SplashPicture();
    if (picture.isNull()) return;   // no picture: no splash, no message
    auto* splash = new CStartupSplash(picture);
    splash->setObjectName(QStringLiteral("StartupSplash"));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    // Owned by the frame, so a window manager keeps it above the frame.
    if (parent) splash->setParent(parent, splash->windowFlags() | Qt::WindowStaysOnTopHint);
    QCoreApplication::instance()->installEventFilter(splash);
    splash->show();
    splash->repaint();
    s_splash = splash;
    QTimer::singleShot(kSplashMs, splash, &QWidget::close);
}

void CloseStartupSplash() {
    if (!s_splash) return;
    QCoreApplication::instance()->removeEventFilter(s_splash);
    s_splash->close();
}

QSplashScreen* CurrentStartupSplash() { return s_splash.data(); }
