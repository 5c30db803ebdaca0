#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/StringHelpers.h"
#include "xml/LogChannel.h"

// There is no debugger output channel here: lines go to stderr while a
// tracer (a debugger) is attached or TAPEHOUND_DEBUG is set to a non-empty
// value.
namespace nLogChannel {

namespace {

bool TracerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 10, "TracerPid:") == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    return false;
}

}  // namespace

bool IsListening() {
    const char* env = std::getenv("TAPEHOUND_DEBUG");
    if (env && *env) return true;
    return TracerAttached();
}

void Write(const char* text) { std::fputs(text, stderr); }

void Write(const wchar_t* text) { std::fputs(StringHelpers::WideToUtf8(text).c_str(), stderr); }

std::string NarrowToUtf8(const std::string& text) { return text; }

}  // namespace nLogChannel
