#pragma once
#include <functional>
#include <string>

// The plug-in's only trace channel. Lines go to the debugger output (Windows)
// or stderr (POSIX, when traced or TAPEHOUND_DEBUG is set) as
// "*** LOG: <text>\n". With nobody listening the call returns before any
// formatting.
//
// Format rule on every platform: "%s" takes a string of the format's own
// width and "%S" one of the other width (narrow format: %s char*, %S
// wchar_t*; wide format: %s wchar_t*, %S char*).
namespace Log {

void DebugPrint(const char* format, ...);
void DebugPrint(const wchar_t* format, ...);

// A sink sees every formatted line (without the "*** LOG: " prefix and the
// line feed) as UTF-8, whether or not a debugger is attached. Tests use it to
// assert that a failure was logged. Pass an empty function to remove it.
using tSink = std::function<void(const std::string& line)>;
void SetSink(tSink sink);

}  // namespace Log
