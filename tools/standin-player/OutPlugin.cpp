/*
 * Turns the output plug-in's copy-data message into an "outplugin_config" event: the path is read
 * as UTF-16 up to its first null or the end of cbData, its last path part becomes the name, and
 * the event records whether the given parent is the player's main window.
 */
#include "OutPlugin.h"

#include <cwchar>
#include <string>

#include "EventLog.h"
#include "Player.h"
#include "Text.h"

namespace nOutPlugin {

LRESULT ConfigCalled(HWND parent, const COPYDATASTRUCT* data) {
    const wchar_t* text = static_cast<const wchar_t*>(data->lpData);
    const std::wstring module(text, wcsnlen(text, data->cbData / sizeof(wchar_t)));
    const std::wstring name =
        module.substr(module.find_last_of(L"\\/") == std::wstring::npos ? 0 : module.find_last_of(L"\\/") + 1);
    Events().Emit("outplugin_config",
                  nText::cJsonObject()
                      .Add("module", module)
                      .Add("name", name)
                      .Add("parent_is_main", parent == nPlayer::MainWindow()),
                  nText::ToUtf8(name));
    return 1;
}

}  // namespace nOutPlugin
