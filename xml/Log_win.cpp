#include <windows.h>

#include "core/StringHelpers.h"
#include "xml/LogChannel.h"

// Lines go to the debugger output, and only while a debugger is attached.
namespace nLogChannel {

bool IsListening() { return IsDebuggerPresent() != FALSE; }

void Write(const char* text) { OutputDebugStringA(text); }

void Write(const wchar_t* text) { OutputDebugStringW(text); }

std::string NarrowToUtf8(const std::string& text) {
    if (text.empty()) return text;
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return text;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return StringHelpers::WideToUtf8(wide);
}

}  // namespace nLogChannel
