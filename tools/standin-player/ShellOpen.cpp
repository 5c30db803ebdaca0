#include "ShellOpen.h"

#include <string>

#include "EventLog.h"
#include "Text.h"

namespace nShellOpen {
namespace {

// What ShellExecute answers for success (any value above 32).
const HINSTANCE kOpened = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));

void Record(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters, int show) {
    Events().Emit(
        "shell_open",
        nText::cJsonObject().Add("verb", verb).Add("file", file).Add("parameters", parameters).Add("show", show),
        nText::ToUtf8(file));
}

HINSTANCE WINAPI RecordWide(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT show) {
    Record(verb ? verb : L"", file ? file : L"", parameters ? parameters : L"", show);
    return kOpened;
}

HINSTANCE WINAPI RecordNarrow(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR, INT show) {
    Record(nText::FromAnsi(verb ? verb : ""), nText::FromAnsi(file ? file : ""),
           nText::FromAnsi(parameters ? parameters : ""), show);
    return kOpened;
}

}  // namespace

int Intercept(HMODULE module) {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!module || !shell) return 0;
    const ULONG_PTR realWide = reinterpret_cast<ULONG_PTR>(GetProcAddress(shell, "ShellExecuteW"));
    const ULONG_PTR realNarrow = reinterpret_cast<ULONG_PTR>(GetProcAddress(shell, "ShellExecuteA"));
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
            if (realWide && slot->u1.Function == realWide) replacement = reinterpret_cast<ULONG_PTR>(&RecordWide);
            if (realNarrow && slot->u1.Function == realNarrow) replacement = reinterpret_cast<ULONG_PTR>(&RecordNarrow);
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

}  // namespace nShellOpen
