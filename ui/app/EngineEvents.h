#pragma once
// The engine's posts to the main window become queued Qt events, handled on the
// window's thread. The event owns the message and with it the payload.
#include <QEvent>
#include <QPointer>
#include <atomic>
#include <mutex>

#include "platform/WindowMessage.h"

class QObject;

namespace ui {

class EngineEvent : public QEvent {
public:
    static const QEvent::Type kType;
    explicit EngineEvent(platform::WindowMessage message) : QEvent(kType), m_message(std::move(message)) {}
    // The posting thread hands the message over once it is built; the window's
    // thread takes it. Qt's event queue orders the two as well, but through its own
    // futex-based lock, which ThreadSanitizer cannot see: the handover says it in
    // our code.
    void HandOver() { m_handedOver.store(true, std::memory_order_release); }
    platform::WindowMessage& Message() {
        m_handedOver.load(std::memory_order_acquire);
        return m_message;
    }

private:
    platform::WindowMessage m_message;
    std::atomic<bool> m_handedOver{false};
};

// The message target the main window registers with the platform layer. Posts
// arrive on any thread; once the receiver is gone (Detach), a post is dropped and
// its payload destroyed.
class MainWndTarget : public platform::MessageTarget {
public:
    explicit MainWndTarget(QObject* receiver) : m_receiver(receiver) {}
    void Post(platform::WindowMessage message) override;
    void Detach();

private:
    std::mutex m_lock;
    QObject* m_receiver;
};

}  // namespace ui
