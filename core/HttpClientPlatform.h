#pragma once
#include "core/HttpClient.h"

namespace nHttp {

// The platform's transfer, given a request whose address has been checked and
// whose token was not yet cancelled when it was called. Never throws, never
// logs: the callers decide what is worth a log line.
tResponse PlatformGet(const tRequest& request);

}  // namespace nHttp
