/*
 * Saves the main window's un-maximised client rectangle and its frame rectangle under two keys.
 * Restoring moves the saved frame inside the free area of the screen that held most of it, then
 * takes the saved margins back off to get the client rectangle.
 */
#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QList>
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
    // Missing keys read as an empty QRect, which fails isValid, so a run with nothing saved
    // returns false.
    if (!outer.isValid() || !client.isValid() || !outer.contains(client)) return false;
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<QRect> rects;
    for (const QScreen* screen : screens) rects.push_back(screen->geometry());
    const int holding = ScreenHolding(outer, rects);
    const QScreen* screen = holding >= 0 ? screens[holding] : QGuiApplication::primaryScreen();
    if (!screen) return false;
    window->setGeometry(RectInside(outer, screen->availableGeometry()).marginsRemoved(MarginsBetween(outer, client)));
    return true;
}

int ScreenHolding(const QRect& frame, const std::vector<QRect>& screens) {
    int best = -1;
    long long bestArea = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        const QRect common = screens[i].intersected(frame);
        // The product is widened before multiplying so that large screens cannot overflow int; an
        // empty intersection gives zero area and never beats bestArea.
        const long long area = static_cast<long long>(common.width()) * common.height();
        if (area > bestArea) {
            best = static_cast<int>(i);
            bestArea = area;
        }
    }
    return best;
}
