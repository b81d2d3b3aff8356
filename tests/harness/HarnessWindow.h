#pragma once
// The harness's stand-in for the main window: it records every message the engine
// and the hub connection post, and answers the two link messages as the main
// window does, on a thread of its own (the posters never wait for it):
//
//   UM_LINK_RESULT 1   asks the hub for the stations' online states (user query 2)
//   UM_LINK_CLOSED     clears the engine's logged-on flag
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WindowMessage.h"

class CTransferContext;

namespace harness {

class HarnessWindow : public platform::MessageTarget {
public:
    // answerLinkMessages: act on the two link messages as the main window does;
    // off, the window only records.
    HarnessWindow(CTransferContext& engine, bool answerLinkMessages);
    ~HarnessWindow() override;
    HarnessWindow(const HarnessWindow&) = delete;
    HarnessWindow& operator=(const HarnessWindow&) = delete;

    void Post(platform::WindowMessage message) override;
    // Handles what was posted so far, then ends the window's thread.
    void Close();

    // Called on the window's thread for every message after it was handled.
    void SetObserver(std::function<void(const platform::WindowMessage&)> observer);

    // Messages handled so far (copies), all or of one id.
    std::vector<platform::WindowMessage> Messages();
    std::vector<platform::WindowMessage> Messages(uint32_t id);
    size_t Count(uint32_t id);
    // Waits until count messages of that id have been handled.
    bool WaitForCount(uint32_t id, size_t count, int timeoutMs);

private:
    void Loop();
    void Handle(const platform::WindowMessage& message);

    CTransferContext& m_engine;
    const bool m_answer;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<platform::WindowMessage> m_inbox;
    std::vector<platform::WindowMessage> m_handled;
    std::function<void(const platform::WindowMessage&)> m_observer;
    bool m_closing = false;
    std::thread m_thread;
};

}  // namespace harness
