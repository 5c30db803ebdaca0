// The finder's worker threads hold a reference on this module, as the HTTP
// transfer threads do: the player may unload the plug-in while an abandoned
// worker still ends, and the worker must be able to run its last
// instructions. It lets go with FreeLibraryAndExitThread, which does not
// return into the code it may unload.
//
// The waits run on the player's user-interface thread, while a worker may be
// sending that very thread a message from inside its report: so they carry
// out sent messages while they wait, and leave posted ones in the queue.
#include <windows.h>

#include <memory>
#include <new>

#include "core/FinderThread.h"

namespace nFinderThread {

namespace {

struct tStart {
    std::function<void()> mBody;
    HMODULE mModule = nullptr;
};

DWORD WINAPI ThreadProc(void* parameter) {
    HMODULE module = nullptr;
    {
        std::unique_ptr<tStart> start(static_cast<tStart*>(parameter));
        module = start->mModule;
        start->mBody();
    }  // the body and what it holds are gone before the module may go
    if (module != nullptr) FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

bool Start(std::function<void()> body) {
    auto* start = new (std::nothrow) tStart;
    if (start == nullptr) return false;
    start->mBody = std::move(body);
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadProc),
                            &start->mModule))
        start->mModule = nullptr;
    HANDLE thread = CreateThread(nullptr, 0, ThreadProc, start, 0, nullptr);
    if (thread == nullptr) {
        if (start->mModule != nullptr) FreeLibrary(start->mModule);
        delete start;
        return false;
    }
    CloseHandle(thread);
    return true;
}

}  // namespace nFinderThread

struct cWakeSignal::tImpl {
    HANDLE mEvent = nullptr;  // auto reset
};

cWakeSignal::cWakeSignal() : mImpl(std::make_unique<tImpl>()) {
    mImpl->mEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

cWakeSignal::~cWakeSignal() {
    if (mImpl->mEvent != nullptr) CloseHandle(mImpl->mEvent);
}

void cWakeSignal::Set() {
    if (mImpl->mEvent != nullptr) SetEvent(mImpl->mEvent);
}

bool cWakeSignal::WaitDispatching(int timeoutMs) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        DWORD wait = INFINITE;
        if (timeoutMs >= 0) {
            const ULONGLONG spent = GetTickCount64() - start;
            if (spent >= static_cast<ULONGLONG>(timeoutMs)) return false;
            wait = static_cast<DWORD>(static_cast<ULONGLONG>(timeoutMs) - spent);
        }
        if (mImpl->mEvent == nullptr) {
            // No event: fall back to looking again every few milliseconds.
            Sleep(wait == INFINITE || wait > 10 ? 10 : wait);
            return true;
        }
        const DWORD woken = MsgWaitForMultipleObjects(1, &mImpl->mEvent, FALSE, wait, QS_SENDMESSAGE);
        if (woken == WAIT_OBJECT_0) return true;
        if (woken == WAIT_OBJECT_0 + 1) {
            // Looking at the queue carries out the messages sent to this
            // thread; posted messages stay for the thread's own loop.
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        if (woken == WAIT_TIMEOUT) return false;
        Sleep(10);  // WAIT_FAILED: do not spin
        return true;
    }
}
