#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/FinderThread.h"

// Outside the player there is no module to keep loaded and no message queue
// to serve while waiting.
namespace nFinderThread {

bool Start(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (...) {
        return false;  // no thread (std::system_error), or no memory for it
    }
}

}  // namespace nFinderThread

struct cWakeSignal::tImpl {
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mSet = false;
};

cWakeSignal::cWakeSignal() : mImpl(std::make_unique<tImpl>()) {}

cWakeSignal::~cWakeSignal() = default;

void cWakeSignal::Set() {
    std::lock_guard<std::mutex> lock(mImpl->mMutex);
    mImpl->mSet = true;
    mImpl->mChanged.notify_all();
}

bool cWakeSignal::WaitDispatching(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mImpl->mMutex);
    const auto isSet = [this] { return mImpl->mSet; };
    if (timeoutMs < 0) mImpl->mChanged.wait(lock, isSet);
    else if (!mImpl->mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet)) return false;
    mImpl->mSet = false;
    return true;
}
