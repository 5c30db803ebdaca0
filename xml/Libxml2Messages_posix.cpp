/*
 * Sends libxml2's per-thread error output to the debug log or to the current route's callbacks
 * instead of stderr. InstallDispatcher records the addresses of libxml2's handler slots for this
 * thread once, saves any structured handler that was there before, and puts OnThreadStructured and
 * OnThreadGeneric in the slots with the thread's tlsRoutes as their context. Each dispatcher
 * passes a message to the current cRoute when there is one. Otherwise a structured error goes to
 * the saved handler or the debug log, and generic text goes straight to the log. A route gathers
 * generic fragments in mPending until a line feed, and FlushGeneric writes any remainder when the
 * route ends.
 */
#include "xml/Libxml2Messages.h"

#include <cstdarg>
#include <cstdio>

#include <libxml/globals.h>

#include "core/StringHelpers.h"
#include "xml/Log.h"

namespace nLibxml2Messages {

namespace {

// Only line feeds, carriage returns and spaces are stripped, and only from the end, so "msg \n"
// becomes "msg" while tabs and leading blanks stay.
std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

std::string FormatError(tError error) {
    if (error == nullptr) return std::string();
    const std::string message = WithoutTrailingBlanks(error->message ? error->message : "(no message)");
    // The code is printed as eight hex digits, so code 5 shows as "00000005".
    return StringHelpers::Format("libxml2: %s, error is %08.8lx", message.c_str(),
                                 static_cast<unsigned long>(error->code));
}

void LogError(tError error) {
    if (error == nullptr) return;
    Log::DebugPrint("%s", FormatError(error).c_str());
}

namespace nDetail {

// Where libxml2's handler places of this thread are (libxml2 finds them anew
// on every access, several thread look-ups each; they never move for the
// life of a thread), the route that is current, and the structured handler
// that was there before the dispatcher.
thread_local tThreadRoutes tlsRoutes;

void InstallDispatcher(tThreadRoutes& routes) {
    // The slot addresses are taken on the first install for this thread only; later installs reuse
    // them.
    if (routes.structured == nullptr) {
        routes.structuredContext = &xmlStructuredErrorContext;
        routes.generic = &xmlGenericError;
        routes.genericContext = &xmlGenericErrorContext;
        routes.structured = &xmlStructuredError;
    }
    // Skipping this when the dispatcher is already in place keeps previousStructured from pointing
    // at OnThreadStructured itself, which would call itself again whenever no route is current.
    if (*routes.structured != OnThreadStructured) {
        routes.previousStructured = *routes.structured;
        routes.previousStructuredContext = *routes.structuredContext;
    }
    // What xmlSetStructuredErrorFunc and xmlSetGenericErrorFunc do.
    *routes.structuredContext = &routes;
    *routes.structured = OnThreadStructured;
    *routes.genericContext = &routes;
    *routes.generic = OnThreadGeneric;
}

void OnThreadStructured(void* context, tError error) {
    auto* routes = static_cast<tThreadRoutes*>(context);
    if (routes != nullptr && routes->current != nullptr) {
        routes->current->OnStructured(error);
    } else if (routes != nullptr && routes->previousStructured != nullptr) {
        routes->previousStructured(routes->previousStructuredContext, error);
    } else {
        LogError(error);
    }
}

void OnThreadGeneric(void* context, const char* format, ...) {
    auto* routes = static_cast<tThreadRoutes*>(context);
    // A null format has nothing to print, and returning before va_start leaves the argument list
    // untouched.
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    if (routes != nullptr && routes->current != nullptr) {
        routes->current->OnGeneric(format, args);
    } else {
        const std::string text = WithoutTrailingBlanks(StringHelpers::VFormat(format, args));
        if (!text.empty()) Log::DebugPrint("libxml2: %s", text.c_str());
    }
    va_end(args);
}

}  // namespace nDetail

void cRoute::Write(const std::string& line) {
    if (mLog != nullptr) mLog(mContext, line);
    else Log::DebugPrint("%s", line.c_str());
}

void cRoute::OnStructured(tError error) {
    if (error != nullptr) Write(FormatError(error));
    if (mForward != nullptr) mForward(mContext, error);
}

void cRoute::OnGeneric(const char* format, va_list args) {
    // The string is allocated on the first generic message only, so a route that sees none
    // allocates nothing.
    if (mPending == nullptr) mPending = new std::string;
    std::string& pending = *mPending;
    pending += StringHelpers::VFormat(format, args);
    // Each complete line is cut off and written, and text after the last line feed stays pending:
    // "a\nb" writes "libxml2: a" and keeps "b".
    for (std::string::size_type end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = WithoutTrailingBlanks(pending.substr(0, end));
        pending.erase(0, end + 1);
        if (!line.empty()) Write("libxml2: " + line);
    }
}

void cRoute::FlushGeneric() {
    // Only the destructor calls this, and only when mPending is set, so text that never got its
    // line feed is still written.
    const std::string line = WithoutTrailingBlanks(*mPending);
    delete mPending;
    mPending = nullptr;
    if (!line.empty()) Write("libxml2: " + line);
}

}  // namespace nLibxml2Messages
