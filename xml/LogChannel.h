#pragma once
#include <string>

// Where log lines go on this platform, and whether anybody is listening.
namespace nLogChannel {

bool IsListening();
void Write(const char* text);
void Write(const wchar_t* text);

// Narrow log text as UTF-8 for the sink (narrow text is the platform's own
// code page on Windows and UTF-8 on POSIX).
std::string NarrowToUtf8(const std::string& text);

}  // namespace nLogChannel
