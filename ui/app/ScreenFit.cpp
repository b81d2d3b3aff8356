#include "app/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

enum class Placement { kCentreOnOwner, kWhereItStands };

const QString kKeeperName = QStringLiteral("ScreenFitKeeper");

const QWidget* OwnerOf(const QWidget* window) {
    return window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

// Places one window when it is shown and whenever its frame changes: a child of
// the window, so it goes with it.
class FrameKeeper : public QObject {
public:
    FrameKeeper(QWidget* window, Placement placement) : QObject(window), m_window(window), m_placement(placement) {
        setObjectName(kKeeperName);
        window->installEventFilter(this);
        Watch(window->windowHandle());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window) {
            switch (event->type()) {
                case QEvent::Show:
                    // The native window exists once the widget is being shown.
                    Watch(m_window->windowHandle());
                    break;
                case QEvent::Move:
                case QEvent::Resize:   // the widget's geometry is the new one by now
                    if (m_placed && !m_placeWhenExposed && FrameMargins(m_window) != m_margins) Place();
                    break;
                default:
                    break;
            }
            return false;
        }
        switch (event->type()) {
            case QEvent::Show:
                // Before the window system maps it, its layout and size settled.
                // A maximised one gets its size from the platform or the window
                // manager on the way: it is seen to once it is on the screen.
                if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) m_placeWhenExposed = true;
                else Place();
                break;
            case QEvent::Expose:
                if (m_placeWhenExposed || FrameMargins(m_window) != m_margins) Place();
                break;
            default:
                break;
        }
        return false;
    }

private:
    void Watch(QWindow* handle) {
        if (!handle || handle == m_handle) return;
        if (m_handle) m_handle->removeEventFilter(this);
        m_handle = handle;
        handle->installEventFilter(this);
    }

    void Place() {
        m_placed = true;
        m_placeWhenExposed = false;
        m_margins = FrameMargins(m_window);
        if (m_window->windowState() & Qt::WindowMinimized) return;
        const QWidget* owner = OwnerOf(m_window);
        // Not yet framed: the owner's frame stands in for its own.
        const QMargins frame = m_margins.isNull() && owner ? FrameMargins(owner) : m_margins;
        const QScreen* screen = owner && owner->screen() ? owner->screen() : m_window->screen();
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect area = screen->availableGeometry();
        // The size that fits, yet never below the least the window can be.
        const QSize client = m_window->size()
                                 .grownBy(frame)
                                 .boundedTo(area.size())
                                 .shrunkBy(frame)
                                 .expandedTo(m_window->minimumSize());
        QRect outer(m_window->geometry().topLeft() - QPoint(frame.left(), frame.top()), client.grownBy(frame));
        if (m_placement == Placement::kCentreOnOwner)
            outer.moveCenter(owner ? owner->frameGeometry().center() : area.center());
        const QRect placed = RectInside(outer, area).marginsRemoved(frame);
        // A window inside already is left alone: a maximised one (by a window
        // manager or the platform) keeps its state, which a new geometry would end.
        if (placed != m_window->geometry()) m_window->setGeometry(placed);
    }

    QWidget* m_window;
    Placement m_placement;
    QPointer<QWindow> m_handle;
    QMargins m_margins;   // the frame the window had when it was last placed
    bool m_placed = false;             // from its first showing on: moves before that are its own
    bool m_placeWhenExposed = false;   // shown maximised, not yet on the screen
};

void Keep(QWidget* window, Placement placement) {
    if (window->findChild<QObject*>(kKeeperName, Qt::FindDirectChildrenOnly)) return;
    new FrameKeeper(window, placement);
}

}  // namespace

void FitIntoScreen(QWidget* dialog) { Keep(dialog, Placement::kCentreOnOwner); }

void KeepOnScreen(QWidget* window) { Keep(window, Placement::kWhereItStands); }

QRect RectInside(const QRect& rect, const QRect& area) {
    QRect inside(rect.topLeft(), rect.size().boundedTo(area.size()));
    inside.moveRight(std::min(inside.right(), area.right()));
    inside.moveBottom(std::min(inside.bottom(), area.bottom()));
    inside.moveLeft(std::max(inside.left(), area.left()));
    inside.moveTop(std::max(inside.top(), area.top()));
    return inside;
}

QMargins MarginsBetween(const QRect& outer, const QRect& inner) {
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

QMargins FrameMargins(const QWidget* window) { return MarginsBetween(window->frameGeometry(), window->geometry()); }
