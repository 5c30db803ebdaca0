#pragma once
#include <cstdarg>
#include <string>

#include <libxml/xmlerror.h>

// libxml2 reports errors through handlers of the calling thread, which print
// to stderr unless told otherwise ("I/O error : write error" on a full disk).
// Inside the player nobody reads stderr, and the command-line program's
// stderr is for its own messages; so while one of our wrappers calls libxml2,
// every message goes to the debug log instead, like our own failures.
namespace nLibxml2Messages {

#if LIBXML_VERSION >= 21200
using tError = const xmlError*;
#else
using tError = xmlErrorPtr;
#endif

// One structured error as the debug log shows it:
// "libxml2: <message>, error is <code>".
std::string FormatError(tError error);
// Writes one structured error to the debug log in that form.
void LogError(tError error);

// While one lives, the calling thread's libxml2 messages come to it. Each
// structured error is logged and then handed to `forward`, when given, with
// `context`; generic messages, which libxml2 may write in pieces, are logged
// line by line. With `log` given, every line goes to it (with `context`)
// instead of the debug log, so that its owner decides when, or whether, a
// line is written. Routes nest: the innermost one gets the messages.
//
// Readers and writers make one around every call into libxml2, so it must
// cost next to nothing: the first route on a thread puts a dispatcher in
// libxml2's handler places of that thread (libxml2 keeps them per thread, so
// another thread is never affected) and leaves it there; a route only makes
// itself the thread's current one. Should anyone replace the dispatcher, the
// next route puts it back. A message while no route is current goes to the
// structured handler that was in place before the dispatcher, if there was
// one, and otherwise to the debug log: never to stderr.
class cRoute;

namespace nDetail {
// The calling thread's dispatcher (see cRoute).
struct tThreadRoutes {
    xmlStructuredErrorFunc* structured = nullptr;
    void** structuredContext = nullptr;
    xmlGenericErrorFunc* generic = nullptr;
    void** genericContext = nullptr;
    cRoute* current = nullptr;
    xmlStructuredErrorFunc previousStructured = nullptr;
    void* previousStructuredContext = nullptr;
};
extern thread_local tThreadRoutes tlsRoutes;
void OnThreadStructured(void* routes, tError error);
void OnThreadGeneric(void* routes, const char* format, ...);
// Puts the thread's dispatcher in libxml2's handler places.
void InstallDispatcher(tThreadRoutes& routes);
}  // namespace nDetail

class cRoute {
public:
    using tForward = void (*)(void* context, tError error);
    using tLog = void (*)(void* context, const std::string& line);
    explicit cRoute(tForward forward = nullptr, void* context = nullptr, tLog log = nullptr)
        : mForward(forward), mLog(log), mContext(context) {
        nDetail::tThreadRoutes& routes = nDetail::tlsRoutes;
        if (routes.structured == nullptr || *routes.structured != nDetail::OnThreadStructured ||
            *routes.generic != nDetail::OnThreadGeneric || *routes.structuredContext != &routes ||
            *routes.genericContext != &routes)
            nDetail::InstallDispatcher(routes);
        mRoutes = &routes;
        mOuter = routes.current;
        routes.current = this;
    }
    ~cRoute() {
        if (mPending != nullptr) FlushGeneric();
        mRoutes->current = mOuter;
    }
    cRoute(const cRoute&) = delete;
    cRoute& operator=(const cRoute&) = delete;

    // Called by the thread's dispatcher.
    void OnStructured(tError error);
    void OnGeneric(const char* format, va_list args);

private:
    void FlushGeneric();
    void Write(const std::string& line);

    tForward mForward;
    tLog mLog;
    void* mContext;
    // A generic message's text until its line ends; made at the first.
    std::string* mPending = nullptr;
    cRoute* mOuter;                   // the route that was current before this one
    nDetail::tThreadRoutes* mRoutes;  // the thread's dispatcher
};

}  // namespace nLibxml2Messages
