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

cRoute::cRoute(tForward forward, void* context, tLog log)
    : mForward(forward),
      mLog(log),
      mContext(context),
      mPreviousStructured(xmlStructuredError),
      mPreviousStructuredContext(xmlStructuredErrorContext),
      mPreviousGeneric(xmlGenericError),
      mPreviousGenericContext(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(this, OnStructured);
    xmlSetGenericErrorFunc(this, OnGeneric);
}

cRoute::~cRoute() {
    FlushGeneric();
    xmlSetStructuredErrorFunc(mPreviousStructuredContext, mPreviousStructured);
    // xmlSetGenericErrorFunc turns a null function into libxml2's default
    // printer; the previous values go back as they were.
    xmlGenericError = mPreviousGeneric;
    xmlGenericErrorContext = mPreviousGenericContext;
}

void cRoute::Write(const std::string& line) {
    if (mLog != nullptr)
        mLog(mContext, line);
    else
        Log::DebugPrint("%s", line.c_str());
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
