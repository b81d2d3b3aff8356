#include "platform/WindowMessage.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {
// The target is read on every post from many threads and replaced only at start and
// end of the GUI; the lock keeps a post from reaching a window being unregistered.
std::mutex g_mainLock;
MessageTarget* g_main = nullptr;
}  // namespace

MessageTarget* GetMainWnd() {
    std::lock_guard<std::mutex> guard(g_mainLock);
    return g_main;
}

void SetMainWnd(MessageTarget* target) {
    std::lock_guard<std::mutex> guard(g_mainLock);
    g_main = target;
}

bool PostMessageTo(MessageTarget* target, uint32_t message, uintptr_t wParam, intptr_t lParam, std::any payload) {
    WindowMessage msg{message, wParam, lParam, std::move(payload)};
    if (target) {
        target->Post(std::move(msg));
        return true;
    }
    std::lock_guard<std::mutex> guard(g_mainLock);
    if (!g_main) return false;
    g_main->Post(std::move(msg));
    return true;
}

}  // namespace platform
