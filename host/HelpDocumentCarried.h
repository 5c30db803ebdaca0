#pragma once
#include <windows.h>

#include <string>

namespace nHelpDocument {

// The help document in the module's resources; empty (logged) when it has
// none.
std::string LoadCarriedDocument(HINSTANCE module);

}  // namespace nHelpDocument
