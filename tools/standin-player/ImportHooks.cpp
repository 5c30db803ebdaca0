/*
 * Redirects a loaded module's imports: each hook's real function is found by loading its library
 * and looking up its name, then every bound address slot of every import descriptor is compared
 * with those addresses. A matching slot is made writable with VirtualProtect, gets the hook's
 * replacement and is given its old protection back. A slot whose protection cannot be changed is
 * skipped, and the count returned covers only slots actually rewritten.
 */
#include "ImportHooks.h"

#include <vector>

namespace nImportHooks {

int Redirect(HMODULE module, const tHook* hooks, size_t count) {
    if (!module) return 0;
    // Zero marks a hook whose library or name did not resolve; such a hook never matches a slot.
    std::vector<ULONG_PTR> real(count, 0);
    for (size_t i = 0; i < count; ++i) {
        HMODULE library = LoadLibraryW(hooks[i].mLibrary);
        real[i] = library ? reinterpret_cast<ULONG_PTR>(GetProcAddress(library, hooks[i].mName)) : 0;
    }
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return 0;
    int rewritten = 0;
    // The slots are bound by now: they are told apart by the addresses they hold.
    for (auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk); slot->u1.Function;
             ++slot) {
            ULONG_PTR replacement = 0;
            // When two hooks resolve to the same real function, the later hook's replacement wins.
            for (size_t i = 0; i < count; ++i)
                if (real[i] && slot->u1.Function == real[i]) replacement = hooks[i].mReplacement;
            if (!replacement) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection)) continue;
            slot->u1.Function = replacement;
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            ++rewritten;
        }
    }
    return rewritten;
}

}  // namespace nImportHooks
