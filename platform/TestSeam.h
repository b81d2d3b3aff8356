#pragma once
// A test seam: a named place in the program where a test runs code of its own at
// one exact moment, to hold a thread where two threads meet, change a file under a
// step or kill the station mid-write. The program never sets one; unset, Call does
// nothing and the step goes on as if the seam were not there.
//
// Each seam is a global g_...Seam of this type, declared beside the code that
// calls it, under a "Test seam:" comment saying when it is called and on which
// thread. Members that only tests use (counts a test waits on, a clock or a
// calculator it replaces, a step it drives by hand) carry a "Test seam:" comment
// too, at the end of their class's public section, so `grep -rn "Test seam"` lists
// everything in the program that tests reach and the program itself does not use.
#include <functional>
#include <mutex>
#include <utility>

namespace platform {

template <typename... Args>
class TestSeam {
public:
    using Hook = std::function<void(Args...)>;

    // From now on Call runs hook, in place of the one set before.
    void Set(Hook hook) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_hook = std::move(hook);
    }
    // From now on Call does nothing; a call already inside the hook runs on.
    void Clear() { Set(Hook()); }

    // Runs the hook, when one is set, on the calling thread. The hook is copied
    // under the lock and run outside it: a hook that holds its thread as long as a
    // test wants holds up no other thread's Call, Set or Clear, and may set or
    // clear its own seam.
    void Call(Args... args) {
        Hook hook;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            hook = m_hook;
        }
        if (hook) hook(std::forward<Args>(args)...);
    }

private:
    std::mutex m_lock;
    Hook m_hook;
};

}  // namespace platform
