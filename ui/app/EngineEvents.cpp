/*
 * Post queues each message as an event to the receiver under the lock Detach also takes, so a post
 * racing Detach is either delivered or dropped whole.
 */
#include "app/EngineEvents.h"

#include <QCoreApplication>

namespace ui {

const QEvent::Type EngineEvent::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

void MainWndTarget::Post(platform::WindowMessage message) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_receiver) return;   // the message and its payload go here
    auto* event = new EngineEvent(std::move(message));
    event->HandOver();
    QCoreApplication::postEvent(m_receiver, event);
}

void MainWndTarget::Detach() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_receiver = nullptr;
}

}  // namespace ui
