/*
 * Finds the help document among the module's RCDATA resources and returns a view on its bytes
 * where they lie, without copying. Any failed step logs and yields an empty view, which
 * InstallHelpDocument rejects.
 */
#include <windows.h>

#include "host/HelpDocument.h"
#include "host/HelpDocumentCarried.h"
#include "resources/help_resource.h"
#include "xml/Log.h"

namespace nHelpDocument {

std::string_view LoadCarriedDocument(HINSTANCE module) {
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDR_HELP_DOCUMENT), MAKEINTRESOURCEW(10));  // RT_RCDATA
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        Log::DebugPrint("The module carries no help document, error is %08.8lx",
                        static_cast<unsigned long>(GetLastError()));
        return std::string_view();
    }
    return std::string_view(static_cast<const char*>(bytes), SizeofResource(module, found));
}

}  // namespace nHelpDocument
