#pragma once
// The player's service manager with the two services a Media Library
// plug-in asks for: the memory manager and an image loader (WIC here). They
// answer through _dispatch exactly as the player's own do, so the plug-in's
// client calls meet the same numbers and layouts.
#include "host/PlayerAbi.h"

namespace nServices {

// The api_service the player hands out for IPC_GET_API_SERVICE.
api_service* ServiceManager();

// Counters for the checks at exit: loader objects handed out and not given
// back, and memory blocks allocated and not freed.
long LoadersOutstanding();
long BlocksOutstanding();

}  // namespace nServices
