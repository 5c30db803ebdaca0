#pragma once
#include <string>

// The reader's failure messages, shared by both parser back ends so that the
// log reads the same on every platform. Each takes the parser's 32-bit status.
namespace nXmlReaderLog {

extern const char* const kCreateFileReader;
extern const char* const kCreateXmlReader;
extern const char* const kSetDtdProcessing;
extern const char* const kSetInput;
extern const char* const kRead;
extern const char* const kGetLocalName;
extern const char* const kGetValue;
extern const char* const kMoveToFirstAttribute;

// Logs one of the messages above with the status code.
void Failure(const char* message, unsigned long status);
// Logs a failed move to the attribute called name.
void MoveToAttributeFailure(const std::wstring& name, unsigned long status);

}  // namespace nXmlReaderLog
