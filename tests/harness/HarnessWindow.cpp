/*
 * Stands in for the main window. Post queues messages under m_lock, and the thread started by the
 * constructor takes them in order. For each message it lets Handle answer link results as the main
 * window would, calls the observer, and then appends the message to m_handled, which the query and
 * wait methods read. m_changed wakes both the loop and WaitForCount. Close lets the loop finish
 * what is queued and then joins it.
 */
#include "harness/HarnessWindow.h"

#include <chrono>

#include "engine/TransferContext.h"
#include "engine/WindowMessages.h"

namespace harness {

HarnessWindow::HarnessWindow(CTransferContext& engine, bool answerLinkMessages)
    : m_engine(engine), m_answer(answerLinkMessages), m_thread([this] { Loop(); }) {}

HarnessWindow::~HarnessWindow() { Close(); }

void HarnessWindow::Post(platform::WindowMessage message) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closing) return;   // the window is gone: the payload goes with the message
        m_inbox.push_back(std::move(message));
    }
    m_changed.notify_all();
}

void HarnessWindow::Close() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closing = true;
    }
    m_changed.notify_all();
    // A second Close, such as the destructor's after Stop's, finds the thread already joined and
    // only sets the flag.
    if (m_thread.joinable()) m_thread.join();
}

void HarnessWindow::SetObserver(std::function<void(const platform::WindowMessage&)> observer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_observer = std::move(observer);
}

void HarnessWindow::Loop() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || !m_inbox.empty(); });
        if (m_inbox.empty()) return;   // closing, and everything handled
        platform::WindowMessage message = std::move(m_inbox.front());
        m_inbox.pop_front();
        // The observer is copied and the lock is dropped while handling, so Handle and the
        // observer can call Post or the queries without deadlocking.
        auto observer = m_observer;
        lock.unlock();
        Handle(message);
        if (observer) observer(message);
        lock.lock();
        // A message is recorded only after it has been handled, so a waiter that sees it also sees
        // what the handler did.
        m_handled.push_back(std::move(message));
        m_changed.notify_all();
    }
}

void HarnessWindow::Handle(const platform::WindowMessage& message) {
    if (!m_answer) return;
    if (message.message == UM_LINK_RESULT && message.wParam == 1)
        m_engine.SendUserQuery(2);   // the stations' online states
    else if (message.message == UM_LINK_CLOSED)
        m_engine.m_loggedOn.Set(0);
}

std::vector<platform::WindowMessage> HarnessWindow::Messages() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handled;
}

std::vector<platform::WindowMessage> HarnessWindow::Messages(uint32_t id) {
    std::vector<platform::WindowMessage> out;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& m : m_handled)
        if (m.message == id) out.push_back(m);
    return out;
}

size_t HarnessWindow::Count(uint32_t id) {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t n = 0;
    for (const auto& m : m_handled) n += m.message == id;
    return n;
}

bool HarnessWindow::WaitForCount(uint32_t id, size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    // The count is checked again on each notify from the loop. The wait returns true once count
    // messages with this id have been handled, and false at the timeout.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t n = 0;
        for (const auto& m : m_handled) n += m.message == id;
        return n >= count;
    });
}

}  // namespace harness
