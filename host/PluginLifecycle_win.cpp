#include "host/PluginLifecycle.h"

#include "config/Config.h"
#include "config/ConfigDialog.h"
#include "core/Show.h"
#include "host/HelpDocument.h"
#include "host/HelpDocumentCarried.h"
#include "host/HistoryViewHost.h"
#include "host/PlayerHooks.h"
#include "host/PlayerImageLoaders.h"
#include "host/PluginContext.h"
#include "host/ShowDisplayDialog.h"
#include "host/ShowStreamer.h"
#include "ui/ShowPanel.h"
#include "xml/Log.h"

namespace nAppMain {

namespace {

tHistoryViewFactory sHistoryViewFactory = nullptr;
tConfigDialogOpener sConfigDialogOpener = nullptr;
// The windows hooked by OnInit, to be given their own procedures back.
HWND sHookedMain = nullptr;
HWND sHookedEditor = nullptr;

LRESULT SendLibrary(WPARAM data, int code) { return SendMessageW(GetLibraryHwnd(), WM_ML_IPC, data, code); }

// Adds a tree item with the image of a bitmap resource; the id the Media
// Library gave it, or 0.
UINT AddTreeItem(int bitmapId, UINT parentId, const wchar_t* title, bool hasChildren) {
    MLTREEIMAGE image = {};
    image.hinst = GetDllInstance();
    image.resourceId = bitmapId;
    image.imageIndex = -1;
    image.filterProc = TreeImageFilter(FILTER_DEFAULT1);
    const int imageIndex = static_cast<int>(SendLibrary(reinterpret_cast<WPARAM>(&image), ML_IPC_TREEIMAGE_ADD));

    std::wstring titleText(title);
    MLTREEITEMW item = {};
    item.size = sizeof(item);
    item.id = 0;
    item.parentId = parentId;
    item.title = &titleText[0];
    item.hasChildren = hasChildren ? TRUE : FALSE;
    item.imageIndex = imageIndex;
    SendLibrary(reinterpret_cast<WPARAM>(&item), ML_IPC_TREEITEM_ADDW);
    return static_cast<UINT>(item.id);
}

HWND FindSkinRootWindow() {
    return IsWindowUnicode(GetWinampHwnd()) ? FindWindowW(L"BaseWindow_RootWnd", nullptr)
                                            : FindWindowA("BaseWindow_RootWnd", nullptr);
}

// The search must say nothing more once the plug-in is going.
// Ends the search and waits (carrying out the player's sent messages) for a
// report already under way, so that nothing of the finder reaches what quit
// takes down next.
void StopShowFinder() {
    mShowFinder.Shutdown(cShowFinder::kEndTransfers);
    mShowFinder.SetStatusUpdateCallback(nullptr);
}

}  // namespace

void SetHistoryViewFactory(tHistoryViewFactory factory) { sHistoryViewFactory = factory; }
void SetConfigDialogOpener(tConfigDialogOpener opener) { sConfigDialogOpener = opener; }

int __cdecl OnInit() {
    // The settings file is the player's own.
    const std::string iniFile = GetPlayerIniFile();
    if (!iniFile.empty()) nConfig::SetConfigFilename(iniFile);
    nConfig::ReadConfig();

    const LRESULT service = SendIpc(0, IPC_GET_API_SERVICE);
    if (service == 0 || service == kIpcUnhandledReply) {
        Log::DebugPrint("The player offers no service manager");
        return ML_INIT_FAILURE;
    }
    mWasabiApiServiceManager = reinterpret_cast<api_service*>(service);
    waServiceFactory* factory = mWasabiApiServiceManager->GetServiceByGuid(memMgrApiServiceGuid);
    mWasabiApiMemoryManager = factory ? static_cast<api_memmgr*>(factory->GetInterface(1)) : nullptr;
    if (mWasabiApiMemoryManager == nullptr) {
        Log::DebugPrint("The player offers no memory manager");
        mWasabiApiServiceManager = nullptr;
        return ML_INIT_FAILURE;
    }

    // Pictures go to the player's image loaders first; without any, the
    // platform's decoder serves.
    nPlayerImageLoaders::Install(mWasabiApiServiceManager, mWasabiApiMemoryManager);
    InstallViewHosts();
    mWinampBaseWindow = FindSkinRootWindow();
    SetHostQueries(&PlayerHostQueries());
    InitDataFolder();
    // A user who copied only the DLL still gets the help document.
    if (!GetDataFolder().empty())
        nHelpDocument::InstallHelpDocument(GetDataFolder(), nHelpDocument::LoadCarriedDocument(GetDllInstance()));
    mShowHistory.SetDataFolder(GetDataFolder());
    mShowHistory.LoadHistory();
    UpdateWinampColors();
    // The history item's view.
    InstallHistoryView();

    mTapehoundTreeItem = AddTreeItem(kRootTreeImageId, 0, kPluginNameUnicode, true);
    mHistoryTreeItem = AddTreeItem(kHistoryTreeImageId, mTapehoundTreeItem, L"Show History", false);
    NAVITEMEXPAND expand = {};
    expand.hItem = reinterpret_cast<HNAVITEM>(SendLibrary(mTapehoundTreeItem, ML_IPC_NAVCTRL_FINDITEMBYID));
    expand.fCmdExpand = NAVITEM_COLLAPSE;
    SendLibrary(reinterpret_cast<WPARAM>(&expand), ML_IPC_NAVITEM_EXPAND);

    StartUiThreadHandoff();
    sHookedMain = GetWinampHwnd();
    mWinampMainWndProc = ReplaceWindowProc(sHookedMain, MainWinampWindowSubclassProc);
    mPlaylistEditorWndProc = nullptr;
    const HWND editor = GetPlaylistEditorHwnd();
    if (editor != nullptr) {
        mPlaylistEditorWndProc = ReplaceWindowProc(editor, PlaylistEditorWindowSubclassProc);
        sHookedEditor = editor;
    }
    mShowStreamer = new cShowStreamer(mWinampPlugin);
    mShowFinder.Reopen();
    mShowFinder.SetStatusUpdateCallback(OnShowFinderStatusUpdate);
    return ML_INIT_SUCCESS;
}

void __cdecl OnQuit() {
    // The finder first, so that no report reaches what goes below.
    StopShowFinder();
    DropPrefetchedShow();
    // No search runs now to ask the player's loaders.
    nPlayerImageLoaders::Uninstall();
    delete mShowStreamer;
    mShowStreamer = nullptr;
    nShowDisplayDialog::OnAppExit();
    // The dialog's procedures leave with the module: no window may keep them.
    nConfig::CloseConfigDialog();
    if (mHistoryWnd != nullptr) {
        DestroyWindow(mHistoryWnd);
        mHistoryWnd = nullptr;
    }
    delete mCurrentItem;
    mCurrentItem = nullptr;
    delete mNextItem;
    mNextItem = nullptr;
    // With the last panel gone, the pictures all panels share go with the module.
    cShow::cShowPanel::FreeSharedBitmaps();
    // A window that has gone before us needs nothing back.
    if (sHookedMain != nullptr && IsWindow(sHookedMain)) ReplaceWindowProc(sHookedMain, mWinampMainWndProc);
    if (sHookedEditor != nullptr && IsWindow(sHookedEditor)) ReplaceWindowProc(sHookedEditor, mPlaylistEditorWndProc);
    sHookedMain = nullptr;
    sHookedEditor = nullptr;
    mWinampMainWndProc = nullptr;
    mPlaylistEditorWndProc = nullptr;
    StopUiThreadHandoff();
    mStreamingShow = false;
    SetHostQueries(nullptr);
}

INT_PTR __cdecl TapehoundMediaLibMsgProc(int messageType, INT_PTR param1, INT_PTR param2, INT_PTR) {
    if (messageType == ML_MSG_TREE_ONCREATEVIEW) {
        const HWND parent = reinterpret_cast<HWND>(param2);
        if (mTapehoundTreeItem != 0 && static_cast<UINT>(param1) == mTapehoundTreeItem) {
            return reinterpret_cast<INT_PTR>(nShowDisplayDialog::CreateShowDisplayDialog(parent));
        }
        if (mHistoryTreeItem != 0 && static_cast<UINT>(param1) == mHistoryTreeItem) {
            mHistoryWnd = sHistoryViewFactory ? sHistoryViewFactory(GetDllInstance(), parent) : nullptr;
            return reinterpret_cast<INT_PTR>(mHistoryWnd);
        }
        return 0;
    }
    if (messageType == ML_MSG_CONFIG) {
        if (sConfigDialogOpener) sConfigDialogOpener(reinterpret_cast<HWND>(param1));
        return 1;
    }
    return 0;
}

}  // namespace nAppMain
