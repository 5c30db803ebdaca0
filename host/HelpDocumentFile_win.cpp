#include <windows.h>

#include "core/StringHelpers.h"
#include "host/HelpDocument.h"

namespace nHelpDocument {

bool IsHeldAgainstReplacement(const std::string& path) {
    const std::wstring wide = StringHelpers::Utf8ToWide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;  // nothing there to replace
    if (attributes & FILE_ATTRIBUTE_READONLY) return true;
    // Replacing the file needs what opening it for deletion needs: nobody
    // holding it without sharing its deletion, and the right to delete it.
    // Links are followed, as the replacement follows them.
    const HANDLE file = CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
    }
    CloseHandle(file);
    return false;
}

}  // namespace nHelpDocument
