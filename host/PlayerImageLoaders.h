#pragma once
// The player's image-loader services as the first decoder behind
// tImageData::Load. Pictures they decode live on the player's heap and go
// back through its memory manager; whatever they cannot decode goes on to
// the platform's decoder.
#include "host/PlayerAbi.h"

namespace nPlayerImageLoaders {

// Offers every picture to the loaders of services, first to last, the pixels
// to be released through memory. Neither is owned; both must stay valid
// while pictures from them exist. Call on the user-interface thread before
// searches start (start-up).
void Install(api_service* services, api_memmgr* memory);

// No more pictures go to the player's loaders. Call once no search runs any
// more (shut-down); pictures already decoded still go back to the memory
// manager that made them.
void Uninstall();

}  // namespace nPlayerImageLoaders
