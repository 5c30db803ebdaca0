/*
 * Intercepts a plug-in's calls to the shell's open action. Intercept points the module's imported
 * ShellExecuteW and ShellExecuteA at two recorders. Each recorder turns its arguments into wide
 * text, writes a "shell_open" event through Record and returns a success handle without opening
 * anything.
 */
#include "ShellOpen.h"

#include <string>

#include "EventLog.h"
#include "ImportHooks.h"
#include "Text.h"

namespace nShellOpen {
namespace {

// What ShellExecute answers for success (any value above 32).
const HINSTANCE kOpened = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));

// The file name is also passed separately as UTF-8 next to the JSON fields.
void Record(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters, int show) {
    Events().Emit(
        "shell_open",
        nText::cJsonObject().Add("verb", verb).Add("file", file).Add("parameters", parameters).Add("show", show),
        nText::ToUtf8(file));
}

HINSTANCE WINAPI RecordWide(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT show) {
    // Null strings become empty text so the event always has every field.
    Record(verb ? verb : L"", file ? file : L"", parameters ? parameters : L"", show);
    return kOpened;
}

// Narrow arguments are converted with FromAnsi, so both entry points record the same wide fields.
HINSTANCE WINAPI RecordNarrow(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR, INT show) {
    Record(nText::FromAnsi(verb ? verb : ""), nText::FromAnsi(file ? file : ""),
           nText::FromAnsi(parameters ? parameters : ""), show);
    return kOpened;
}

const nImportHooks::tHook kHooks[] = {
    {L"shell32.dll", "ShellExecuteW", reinterpret_cast<ULONG_PTR>(&RecordWide)},
    {L"shell32.dll", "ShellExecuteA", reinterpret_cast<ULONG_PTR>(&RecordNarrow)},
};

}  // namespace

// The table's element count is computed from its size, so adding a hook needs no other change.
int Intercept(HMODULE module) { return nImportHooks::Redirect(module, kHooks, sizeof kHooks / sizeof kHooks[0]); }

}  // namespace nShellOpen
