#include "host/HelpDocument.h"

namespace nHelpDocument {

// A rename replaces a file whoever has it open.
bool IsHeldAgainstReplacement(const std::string&) { return false; }

}  // namespace nHelpDocument
