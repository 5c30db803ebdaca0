/*
 * Formats log lines and hands them to the platform channel and to an optional sink. The sink is
 * kept behind a mutex, and an atomic flag lets DebugPrint skip the lock when no sink is set. The
 * function is copied out under the lock and called after the lock is released, so a sink may
 * itself log or call SetSink.
 */
#include "xml/Log.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

#include "core/StringHelpers.h"
#include "xml/LogChannel.h"

namespace Log {

namespace {

std::mutex sSinkMutex;
tSink sSink;
std::atomic<bool> sHasSink{false};

tSink CurrentSink() {
    if (!sHasSink.load(std::memory_order_acquire)) return tSink();
    std::lock_guard<std::mutex> lock(sSinkMutex);
    return sSink;
}

}  // namespace

void SetSink(tSink sink) {
    std::lock_guard<std::mutex> lock(sSinkMutex);
    sSink = std::move(sink);
    // The release store pairs with the acquire load in CurrentSink, and an empty function stores
    // false.
    sHasSink.store(static_cast<bool>(sSink), std::memory_order_release);
}

void DebugPrint(const char* format, ...) {
    const bool listening = nLogChannel::IsListening();
    const tSink sink = CurrentSink();
    if (!listening && !sink) return;  // nobody listens: do not even format
    va_list args;
    va_start(args, format);
    const std::string text = StringHelpers::VFormat(format, args);
    va_end(args);
    if (listening) {
        nLogChannel::Write("*** LOG: ");
        nLogChannel::Write(text.c_str());
        nLogChannel::Write("\n");
    }
    // Narrow text is converted to UTF-8 in the platform's own way before the sink sees it.
    if (sink) sink(nLogChannel::NarrowToUtf8(text));
}

void DebugPrint(const wchar_t* format, ...) {
    const bool listening = nLogChannel::IsListening();
    const tSink sink = CurrentSink();
    if (!listening && !sink) return;
    va_list args;
    va_start(args, format);
    const std::wstring text = StringHelpers::VFormat(format, args);
    va_end(args);
    if (listening) {
        nLogChannel::Write(L"*** LOG: ");
        nLogChannel::Write(text.c_str());
        nLogChannel::Write(L"\n");
    }
    if (sink) sink(StringHelpers::WideToUtf8(text));
}

}  // namespace Log
