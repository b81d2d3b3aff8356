#pragma once
// The engine's posts to the main window become queued Qt events, handled on the
// window's thread. The event owns the message and with it the payload.
#include <QEvent>
#include <QPointer>
#include <mutex>

#include "platform/WindowMessage.h"

class QObject;

namespace ui {

class EngineEvent : public QEvent {
public:
    static const QEvent::Type kType;
    explicit EngineEvent(platform::WindowMessage message) : QEvent(kType), m_message(std::move(message)) {}
    platform::WindowMessage& Message() { return m_message; }

private:
    platform::WindowMessage m_message;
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
