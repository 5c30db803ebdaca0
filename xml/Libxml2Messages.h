#pragma once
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

// Takes over the calling thread's libxml2 handlers for its life and gives the
// previous ones back when it goes (libxml2 keeps them per thread, so another
// thread is never affected). Each structured error is logged and then handed
// to `forward`, when given, with `context`; generic messages, which libxml2
// may write in pieces, are logged line by line. With `log` given, every line
// goes to it (with `context`) instead of the debug log, so that its owner
// decides when, or whether, a line is written.
class cRoute {
public:
    using tForward = void (*)(void* context, tError error);
    using tLog = void (*)(void* context, const std::string& line);
    explicit cRoute(tForward forward = nullptr, void* context = nullptr, tLog log = nullptr);
    ~cRoute();
    cRoute(const cRoute&) = delete;
    cRoute& operator=(const cRoute&) = delete;

private:
    static void OnStructured(void* route, tError error);
    static void OnGeneric(void* route, const char* format, ...);
    void FlushGeneric();
    void Write(const std::string& line);

    tForward mForward;
    tLog mLog;
    void* mContext;
    std::string mPending;  // a generic message's text until its line ends

    // The calling thread's handlers.
    xmlStructuredErrorFunc* mStructured;
    void** mStructuredContext;
    xmlGenericErrorFunc* mGeneric;
    void** mGenericContext;

    xmlStructuredErrorFunc mPreviousStructured;
    void* mPreviousStructuredContext;
    xmlGenericErrorFunc mPreviousGeneric;
    void* mPreviousGenericContext;
};

}  // namespace nLibxml2Messages
