#pragma once
// Posting messages to the main window. The engine posts through GetMainWnd(); the
// GUI registers its main window as the target and turns each post into a queued
// event on its own thread; tests register a recording target. A message that
// carries a heap object owns it: the handler takes it over, and a post that finds
// no target destroys it.
#include <any>
#include <cstdint>
#include <memory>
#include <utility>

namespace platform {

constexpr uint32_t WM_USER = 0x0400;

struct WindowMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::any payload;   // the heap object the message carries, if any (owned)

    template <class T>
    T* Payload() { return std::any_cast<T>(&payload); }
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Called on the poster's thread; must not block for long.
    virtual void Post(WindowMessage message) = 0;
};

// The registered main window, or null before one exists.
MessageTarget* GetMainWnd();
void SetMainWnd(MessageTarget* target);

// Posts to target, or to the main window when target is null. Returns false when
// there was nowhere to post (the payload is then destroyed).
bool PostMessageTo(MessageTarget* target, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0,
                   std::any payload = {});

}  // namespace platform
