#pragma once
#include "core/HttpClient.h"

namespace nHttp {

// The platform's transfer, given a request whose address has been checked and
// whose token was not yet cancelled when it was called. Never throws, never
// logs: the callers decide what is worth a log line.
tResponse PlatformGet(const tRequest& request);

// How many connections the pool has to the host of the address, idle, in
// use or opened ahead; where the platform keeps them itself, its best guess.
size_t PlatformPoolConnections(cConnectionPool& pool, const std::string& url);

// Whether the pool has a connection to the host of the address that carries
// requests side by side.
bool PlatformPoolMultiplexes(cConnectionPool& pool, const std::string& url);

}  // namespace nHttp
