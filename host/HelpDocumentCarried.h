#pragma once
#include <windows.h>

#include <string_view>

namespace nHelpDocument {

// The help document in the module's resources, where it lies (valid while
// the module is loaded: it is not copied); empty (logged) when it has none.
std::string_view LoadCarriedDocument(HINSTANCE module);

}  // namespace nHelpDocument
