/*
 * Creates the show panel's dialog, from the module's dialog resource when one exists and otherwise
 * from a dialog template built word by word in memory. cTemplateWriter appends 16-bit words to a
 * vector: Dword splits values into two words, Text writes UTF-16 strings with a terminator, and
 * Button pads and writes one control entry. The pointer from Get points into that vector, so
 * CreatePanelDialog keeps the writer alive until CreateDialogIndirectParamW has returned.
 */
#include "ui/ShowPanelTemplate.h"

#include <cstdint>
#include <vector>

#include "ui/ShowPanelIds.h"
#include "xml/Log.h"

namespace nShowPanelTemplate {

namespace {

// Template 102, word by word: a transparent child dialog of 507 x 293 dialog
// units in "MS Shell Dlg" 8 point with two owner-drawn push buttons.
class cTemplateWriter {
public:
    void Word(uint16_t value) { mWords.push_back(value); }
    // The low word goes first, which is how the template stores 32-bit fields.
    void Dword(uint32_t value) {
        Word(static_cast<uint16_t>(value & 0xFFFF));
        Word(static_cast<uint16_t>(value >> 16));
    }
    // Each UTF-16 unit becomes one word, and a terminating zero word always follows.
    void Text(const wchar_t* text) {
        for (; *text != L'\0'; ++text) Word(static_cast<uint16_t>(*text));
        Word(0);
    }
    // Pads only relative to the start of the vector: an odd word count gets one zero word, so the
    // next entry starts on an even word offset.
    void AlignDword() {
        if (mWords.size() % 2 != 0) Word(0);
    }
    void Button(int id, const wchar_t* caption, short x, short y, short cx, short cy) {
        AlignDword();
        Dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW);  // style
        Dword(0);                                                  // extended style
        Word(static_cast<uint16_t>(x));
        Word(static_cast<uint16_t>(y));
        Word(static_cast<uint16_t>(cx));
        Word(static_cast<uint16_t>(cy));
        // The control id field is one word, so only the low 16 bits of id are kept.
        Word(static_cast<uint16_t>(id));
        Word(0xFFFF);  // predefined class: button
        Word(0x0080);
        Text(caption);
        Word(0);  // no creation data
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(mWords.data()); }

private:
    std::vector<uint16_t> mWords;
};

cTemplateWriter BuildTemplate() {
    cTemplateWriter writer;
    // Because DS_SETFONT is set, a point size and a face name must follow the title.
    writer.Dword(WS_CHILD | DS_SETFONT | DS_CONTROL);
    writer.Dword(WS_EX_TRANSPARENT);
    // This count must match the number of Button calls below.
    writer.Word(2);  // controls
    writer.Word(0);  // x, y, cx, cy
    writer.Word(0);
    writer.Word(507);
    writer.Word(293);
    writer.Word(0);  // no menu
    writer.Word(0);  // default class
    writer.Text(L"");
    // Point size, read only because DS_SETFONT is set.
    writer.Word(8);
    writer.Text(L"MS Shell Dlg");
    writer.Button(kIdcArchiveLink, L"go to Tapevault page", 307, 201, 94, 10);
    writer.Button(kIdcLikeButton, L"?", 20, 197, 17, 17);
    return writer;
}

}  // namespace

HWND CreatePanelDialog(HINSTANCE instance, HWND parent, DLGPROC proc, LPARAM param) {
    // Resource type 5 is RT_DIALOG. When the template is found, the module's copy wins over the
    // built-in one.
    if (instance != nullptr &&
        FindResourceW(instance, MAKEINTRESOURCEW(kIddShowPanel), MAKEINTRESOURCEW(5)) != nullptr) {
        return CreateDialogParamW(instance, MAKEINTRESOURCEW(kIddShowPanel), parent, proc, param);
    }
    // The writer stays in scope so the vector behind Get() lives through dialog creation.
    const cTemplateWriter writer = BuildTemplate();
    HWND hwnd = CreateDialogIndirectParamW(instance, writer.Get(), parent, proc, param);
    if (hwnd == nullptr) {
        // GetLastError is read right after the failed call, before anything else can overwrite it.
        Log::DebugPrint("show panel dialog not created, error is %08.8lx", GetLastError());
    }
    return hwnd;
}

}  // namespace nShowPanelTemplate
