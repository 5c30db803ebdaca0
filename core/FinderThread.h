#pragma once
#include <functional>
#include <memory>

// The show finder's two platform needs: a worker thread that the plug-in's
// unloading cannot pull the code from under, and a wait on the player's
// user-interface thread that still carries out the messages a worker sends
// it (a worker's report may be waiting for exactly that thread).
namespace nFinderThread {

// Runs 'body' on a new detached thread; false when none could be started
// (then 'body' is not run). On Windows the thread holds a reference on this
// module until its last instruction.
bool Start(std::function<void()> body);

}  // namespace nFinderThread

// A wake-up call between threads: Set wakes one Wait, or the next one if none
// waits yet. Waiting on Windows dispatches the messages sent to the waiting
// thread meanwhile; elsewhere it is a plain wait.
class cWakeSignal {
public:
    cWakeSignal();
    ~cWakeSignal();
    cWakeSignal(const cWakeSignal&) = delete;
    cWakeSignal& operator=(const cWakeSignal&) = delete;

    void Set();
    // True when woken, false when timeoutMs (if not negative) passed first.
    bool WaitDispatching(int timeoutMs);

private:
    struct tImpl;
    std::unique_ptr<tImpl> mImpl;
};
