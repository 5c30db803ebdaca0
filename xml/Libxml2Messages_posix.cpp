#include "xml/Libxml2Messages.h"

#include <cstdarg>
#include <cstdio>

#include <libxml/globals.h>

#include "core/StringHelpers.h"
#include "xml/Log.h"

namespace nLibxml2Messages {

namespace {

std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

std::string FormatError(tError error) {
    if (error == nullptr) return std::string();
    const std::string message = WithoutTrailingBlanks(error->message ? error->message : "(no message)");
    return StringHelpers::Format("libxml2: %s, error is %08.8lx", message.c_str(),
                                 static_cast<unsigned long>(error->code));
}

void LogError(tError error) {
    if (error == nullptr) return;
    Log::DebugPrint("%s", FormatError(error).c_str());
}

namespace {

// Where the calling thread's handlers live. libxml2 finds them anew on every
// access (several thread look-ups each), and a reader takes over and gives
// back the handlers around every node it reads; their places never change
// for the life of a thread, so each thread looks them up once.
struct tHandlerPlaces {
    xmlStructuredErrorFunc* structured = nullptr;
    void** structuredContext = nullptr;
    xmlGenericErrorFunc* generic = nullptr;
    void** genericContext = nullptr;
};

const tHandlerPlaces& HandlerPlaces() {
    thread_local tHandlerPlaces sPlaces;
    if (sPlaces.structured == nullptr) {
        sPlaces.structuredContext = &xmlStructuredErrorContext;
        sPlaces.generic = &xmlGenericError;
        sPlaces.genericContext = &xmlGenericErrorContext;
        sPlaces.structured = &xmlStructuredError;
    }
    return sPlaces;
}

}  // namespace

cRoute::cRoute(tForward forward, void* context, tLog log) : mForward(forward), mLog(log), mContext(context) {
    // Readers and writers route around every call into libxml2: one look-up
    // of the thread's places, and no work on the way out unless a message
    // came.
    // Through locals: stores through the places could alias the members, and
    // reloading those after each store costs more than the rest of the work.
    const tHandlerPlaces& places = HandlerPlaces();
    xmlStructuredErrorFunc* const structured = places.structured;
    void** const structuredContext = places.structuredContext;
    xmlGenericErrorFunc* const generic = places.generic;
    void** const genericContext = places.genericContext;
    mStructured = structured;
    mStructuredContext = structuredContext;
    mGeneric = generic;
    mGenericContext = genericContext;
    mPreviousStructured = *structured;
    mPreviousStructuredContext = *structuredContext;
    mPreviousGeneric = *generic;
    mPreviousGenericContext = *genericContext;
    // What xmlSetStructuredErrorFunc and xmlSetGenericErrorFunc do.
    *structuredContext = this;
    *structured = OnStructured;
    *genericContext = this;
    *generic = OnGeneric;
}

cRoute::~cRoute() {
    if (!mPending.empty()) FlushGeneric();
    // The previous values go back as they were (xmlSetGenericErrorFunc would
    // turn a null function into libxml2's default printer).
    *mStructured = mPreviousStructured;
    *mStructuredContext = mPreviousStructuredContext;
    *mGeneric = mPreviousGeneric;
    *mGenericContext = mPreviousGenericContext;
}

void cRoute::Write(const std::string& line) {
    if (mLog != nullptr) mLog(mContext, line);
    else Log::DebugPrint("%s", line.c_str());
}

void cRoute::OnStructured(void* route, tError error) {
    auto* self = static_cast<cRoute*>(route);
    if (self == nullptr) {
        LogError(error);
        return;
    }
    if (error != nullptr) self->Write(FormatError(error));
    if (self->mForward != nullptr) self->mForward(self->mContext, error);
}

void cRoute::OnGeneric(void* route, const char* format, ...) {
    auto* self = static_cast<cRoute*>(route);
    if (self == nullptr || format == nullptr) return;
    va_list args;
    va_start(args, format);
    self->mPending += StringHelpers::VFormat(format, args);
    va_end(args);
    for (std::string::size_type end; (end = self->mPending.find('\n')) != std::string::npos;) {
        const std::string line = WithoutTrailingBlanks(self->mPending.substr(0, end));
        self->mPending.erase(0, end + 1);
        if (!line.empty()) self->Write("libxml2: " + line);
    }
}

void cRoute::FlushGeneric() {
    const std::string line = WithoutTrailingBlanks(mPending);
    mPending.clear();
    if (!line.empty()) Write("libxml2: " + line);
}

}  // namespace nLibxml2Messages
