#include "app/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// The window system's frame around a window: as measured on a window that has
// one, else a title bar and thin borders (until a window is shown its frame is
// not known).
QMargins FrameMargins(const QWidget* window) {
    if (window->isVisible()) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    }
    return QMargins(4, 30, 4, 4);
}

}  // namespace

void FitIntoScreen(QWidget* window) {
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : window;
    const QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QMargins frame = FrameMargins(owner->isVisible() ? owner : window);
    // Room for the frame twice over: a dialog is centred on its owner and then
    // kept on the screen by its left and top borders only, so its right and
    // bottom ones need room of their own.
    const QSize room = screen->availableGeometry().size().shrunkBy(frame).shrunkBy(frame);
    // A window never resized takes its layout's size when it is shown: only one
    // too large for the screen is given a size here.
    const QSize wanted = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
    if (wanted.width() <= room.width() && wanted.height() <= room.height()) return;
    window->resize(wanted.boundedTo(room));
}
