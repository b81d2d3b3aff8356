#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include "app/ScreenFit.h"

namespace {

const QString kFrame = QStringLiteral("Frame");
const QString kClient = QStringLiteral("Client");

}  // namespace

void SavePlacement(QSettings& settings, const QWidget* window) {
    // The frame round it now is taken for the one round the un-maximised window
    // (a window manager may leave a maximised window's borders off).
    const QRect client = window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
    settings.setValue(kFrame, client.marginsAdded(FrameMargins(window)));
    settings.setValue(kClient, client);
}

bool RestorePlacement(const QSettings& settings, QWidget* window) {
    const QRect outer = settings.value(kFrame).toRect();
    const QRect client = settings.value(kClient).toRect();
    if (!outer.isValid() || !client.isValid() || !outer.contains(client)) return false;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return false;
    window->setGeometry(RectInside(outer, screen->availableGeometry()).marginsRemoved(MarginsBetween(outer, client)));
    return true;
}
