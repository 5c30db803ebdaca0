#pragma once
// The configuration dialog: a modeless popup with an options page (bitrate,
// bands, the output plug-in's settings, the help document) and an about
// page (credits and links). At most one exists. OK stores the options
// page's choices through SaveConfig; Cancel and the close box drop them.
// User-interface thread only.
#include <string>

#include "host/PlatformTypes.h"
#include "resources/resource.h"

// What the dialog asks of the rest of the plug-in. The plug-in's answers come
// from the host glue; tests give their own.
class iConfigDialogHost {
public:
    virtual ~iConfigDialogHost() = default;
    virtual HINSTANCE GetResourceInstance() = 0;
    virtual const char* GetPluginName() = 0;
    // The player's main window: the output plug-in's settings dialog's parent.
    virtual HWND GetPlayerWindow() = 0;
    // The skin's root window the dialog is centred on; null when unknown.
    virtual HWND GetBaseWindow() = 0;
    // The player's plug-in folder (UTF-8); empty when the player names none.
    virtual std::string GetPluginFolder() = 0;
    // The player's answer naming its output plug-in's file (UTF-8); empty for none.
    virtual std::string GetOutputPluginName() = 0;
    virtual int GetSkinCharset() = 0;
};

namespace nConfig {

// Installs the answers of the rest of the plug-in; null: no dialog opens.
void SetDialogHost(iConfigDialogHost* host);

// The dialog's window. An open dialog is brought to the front and returned;
// otherwise a new one is made from template 144, owned by hwndParent. Null
// when it cannot be made.
HWND OpenConfigDialog(HWND hwndParent);
// Destroys the dialog without saving (the plug-in is quitting).
void CloseConfigDialog();

// The dialog and its pages while the dialog exists, else null.
HWND GetConfigDialog();
HWND GetOptionsPage();
HWND GetAboutPage();

// Calls the configuration function of the player's output plug-in, loaded by
// its full path inside the plug-in folder. True when it was called.
bool ShowOutputPluginConfigDialog();

}  // namespace nConfig
