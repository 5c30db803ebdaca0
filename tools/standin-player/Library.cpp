// The Media Library window: a tree of the plug-ins' items on the left, the
// selected item's view on the right, and the WM_ML_IPC requests.
#include "Library.h"

#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "EventLog.h"
#include "PluginHost.h"
#include "Skin.h"
#include "Text.h"
#include "WindowClass.h"

namespace nLibrary {
namespace {

constexpr wchar_t kClass[] = L"StandinMediaLibrary";
constexpr int kTreeWidth = 170;
constexpr int kTreeId = 100;
// Ids handed to items whose requested id is zero or already taken start here and count up through
// sNextId.
constexpr int kFirstItemId = 1000;
constexpr int kFirstImageTag = 8000;  // tree image tags start here, as in the player
constexpr int kTreeImageSize = 16;

// One tree entry: mId is the id plug-ins know it by, mParentId is 0 for a top-level item, mHandle
// is the tree control's handle, and mPlugin is the host index of the plug-in asked for its view.
struct tTreeItem {
    UINT_PTR mId;
    UINT_PTR mParentId;
    HTREEITEM mHandle;
    int mPlugin;
    std::wstring mTitle;
};

HWND sWindow = nullptr;
HWND sTree = nullptr;
// The selected item's view window, made by its plug-in; null when there is none or after
// DestroyView.
HWND sView = nullptr;
// Set by SetSkinning; when false, Request declines ML_IPC_SKIN_WADLG_GETFUNC and
// ML_IPC_SKINWINDOW.
bool sSkinning = true;
// The list views skinned so far, coloured again when the skin changes.
std::vector<HWND> sSkinnedLists;
// The tree's image list; plug-ins refer to an entry by its index plus kFirstImageTag.
HIMAGELIST sImages = nullptr;
// Items in insertion order, which Open relies on to find the first top-level item and its first
// child.
std::vector<tTreeItem> sItems;
UINT_PTR sNextId = kFirstItemId;

// Linear search; null for an id never added. Pointers into sItems stay valid only until the next
// push_back.
tTreeItem* ItemById(UINT_PTR id) {
    for (tTreeItem& item : sItems) {
        if (item.mId == id) return &item;
    }
    return nullptr;
}

tTreeItem* ItemByHandle(HTREEITEM handle) {
    for (tTreeItem& item : sItems) {
        if (item.mHandle == handle) return &item;
    }
    return nullptr;
}

// The client area right of the tree's fixed width, where the view goes.
RECT ViewArea() {
    RECT client;
    GetClientRect(sWindow, &client);
    client.left = kTreeWidth;
    return client;
}

void PlaceView() {
    if (!sView) return;
    RECT area = ViewArea();
    SetWindowPos(sView, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// A new item was selected: the old view goes, the item's plug-in makes the new one.
void ShowViewOf(const tTreeItem* item) {
    // The old view goes first even when the new item yields none, so a null item or a failed
    // creation leaves the area empty.
    DestroyView();
    if (!item) return;
    // The plug-in answers with its view window as an integer; anything that is not a live window
    // counts as no view.
    INT_PTR view = nPluginHost::Message(item->mPlugin, ML_MSG_TREE_ONCREATEVIEW, static_cast<INT_PTR>(item->mId),
                                        reinterpret_cast<INT_PTR>(sWindow), 0);
    sView = IsWindow(reinterpret_cast<HWND>(view)) ? reinterpret_cast<HWND>(view) : nullptr;
    Events().Emit("view_opened",
                  nText::cJsonObject()
                      .Add("item", static_cast<long long>(item->mId))
                      .Add("title", item->mTitle)
                      .Add("created", sView != nullptr),
                  nText::ToUtf8(item->mTitle));
    if (sView) {
        PlaceView();
        ShowWindow(sView, SW_SHOWNA);
    }
}

// Handles ML_IPC_TREEITEM_ADDW: inserts the item into the tree, records it, writes the id actually
// used back into request->id and returns the tree handle, or 0 on failure.
LRESULT AddItem(MLTREEITEMW* request) {
    if (!request) return 0;
    UINT_PTR id = static_cast<UINT_PTR>(static_cast<int>(request->id));  // ids are ints to the library
    // A zero or duplicate id is replaced by a generated one, e.g. a second request for id 5 gets
    // 1000 when no id has been generated yet.
    if (id == 0 || ItemById(id)) id = sNextId++;
    UINT_PTR parentId = static_cast<UINT_PTR>(static_cast<int>(request->parentId));
    tTreeItem* parent = parentId ? ItemById(parentId) : nullptr;
    // A parent id that names no known item rejects the request before anything is inserted.
    if (parentId && !parent) return 0;
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parent ? parent->mHandle : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    std::wstring title = request->title ? request->title : L"";
    // The tree control copies the text during TVM_INSERTITEMW, so this buffer only has to live
    // until the send returns.
    insert.item.pszText = &title[0];
    insert.item.lParam = static_cast<LPARAM>(id);
    insert.item.cChildren = request->hasChildren ? 1 : 0;
    // Tags below kFirstImageTag mean no image; a tag of 8002 shows image list index 2.
    int image = request->imageIndex >= kFirstImageTag ? request->imageIndex - kFirstImageTag : I_IMAGENONE;
    insert.item.iImage = insert.item.iSelectedImage = image;
    HTREEITEM handle =
        reinterpret_cast<HTREEITEM>(SendMessageW(sTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    if (!handle) return 0;
    // The item belongs to the plug-in being initialised, if any; otherwise to its parent's
    // plug-in, or, for a top-level item, to the last plug-in loaded.
    int plugin = nPluginHost::Initialising();
    if (plugin < 0) plugin = parent ? parent->mPlugin : nPluginHost::Count() - 1;
    sItems.push_back({id, parentId, handle, plugin, title});
    request->id = id;
    Events().Emit("tree_item",
                  nText::cJsonObject()
                      .Add("id", static_cast<long long>(id))
                      .Add("parent", static_cast<long long>(parentId))
                      .Add("title", title)
                      .Add("image", request->imageIndex),
                  nText::ToUtf8(title));
    return reinterpret_cast<LRESULT>(handle);
}

// Handles ML_IPC_TREEIMAGE_ADD: loads the bitmap resource, scales it into a 16x16 24-bit DIB
// section, then adds it to sImages or replaces an entry, and returns its tag or -1.
LRESULT AddImage(const MLTREEIMAGE* request) {
    if (!request) return -1;
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(request->hinst, MAKEINTRESOURCEW(request->resourceId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bitmap) return -1;
    // Forced to 24 bits per pixel, as the player loads tree images.
    BITMAP info = {};
    GetObjectW(bitmap, sizeof info, &info);
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    BITMAPINFO header = {};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = kTreeImageSize;
    header.bmiHeader.biHeight = kTreeImageSize;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP image = CreateDIBSection(screen, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldFrom = SelectObject(from, bitmap);
    HGDIOBJ oldTo = SelectObject(to, image);
    // The height's sign is dropped, so bottom-up and top-down sources both scale whole into the
    // image.
    StretchBlt(to, 0, 0, kTreeImageSize, kTreeImageSize, from, 0, 0, info.bmWidth, std::abs(info.bmHeight), SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
    int index = -1;
    // A tag already in the list replaces that entry in place, e.g. 8001 with three images replaces
    // index 1; -1 or an out-of-range tag appends instead.
    int existing = request->imageIndex - kFirstImageTag;
    if (request->imageIndex != -1 && existing >= 0 && existing < ImageList_GetImageCount(sImages)) {
        index = ImageList_Replace(sImages, existing, image, nullptr) ? existing : -1;
    } else {
        index = ImageList_Add(sImages, image, nullptr);
    }
    // The image list keeps its own copy of the bitmap, so the DIB section can go here.
    DeleteObject(image);
    return index < 0 ? -1 : kFirstImageTag + index;
}

// Only handles of items added here are accepted; any fCmdExpand other than expand or collapse
// toggles.
LRESULT Expand(const NAVITEMEXPAND* request) {
    if (!request || !ItemByHandle(static_cast<HTREEITEM>(request->hItem))) return FALSE;
    UINT action = request->fCmdExpand == NAVITEM_EXPAND     ? TVE_EXPAND
                  : request->fCmdExpand == NAVITEM_COLLAPSE ? TVE_COLLAPSE
                                                            : TVE_TOGGLE;
    SendMessageW(sTree, TVM_EXPAND, action, reinterpret_cast<LPARAM>(request->hItem));
    return TRUE;
}

// A skinned list view takes the skin's item colours, as in the player.
void ColourList(HWND list) {
    SendMessageW(list, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(nSkin::Color(WADLG_ITEMBG)));
    SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(nSkin::Color(WADLG_ITEMBG)));
    SendMessageW(list, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(nSkin::Color(WADLG_ITEMFG)));
    InvalidateRect(list, nullptr, TRUE);
}

// Logs every request, but only list views asking for skin colours are coloured and remembered for
// SkinChanged; any live window gets TRUE.
LRESULT SkinWindow(const MLSKINWINDOW* request) {
    if (!request || !IsWindow(request->hwndToSkin)) return FALSE;
    wchar_t className[64] = L"";
    GetClassNameW(request->hwndToSkin, className, 64);
    Events().Emit("skin_window", nText::cJsonObject()
                                     .Add("class", std::wstring(className))
                                     .Add("id", GetDlgCtrlID(request->hwndToSkin))
                                     .Add("type", static_cast<int>(request->skinType))
                                     .Add("style", static_cast<long long>(request->style)));
    if (request->skinType == SKINNEDWND_TYPE_LISTVIEW && (request->style & SWS_USESKINCOLORS)) {
        ColourList(request->hwndToSkin);
        sSkinnedLists.push_back(request->hwndToSkin);
    }
    return TRUE;
}

// Dispatches a WM_ML_IPC request, logging each one first; the code arrives in lParam and its
// argument in wParam. Unknown codes answer 0, and ML_IPC_UNSKINWINDOW is accepted without undoing
// any colouring.
LRESULT Request(WPARAM wParam, LPARAM code) {
    Events().Emit("ipc",
                  nText::cJsonObject()
                      .Add("window", "library")
                      .Add("message", "WM_ML_IPC")
                      .Add("code", static_cast<long long>(code))
                      .Add("wparam", static_cast<long long>(wParam)),
                  std::to_string(code));
    switch (code) {
        case ML_IPC_TREEITEM_ADDW:
            return AddItem(reinterpret_cast<MLTREEITEMW*>(wParam));
        case ML_IPC_TREEITEM_GETHANDLE:
        case ML_IPC_NAVCTRL_FINDITEMBYID: {
            // Both codes look an item up by its integer id and answer its tree handle, or 0.
            tTreeItem* item = ItemById(static_cast<UINT_PTR>(static_cast<int>(wParam)));
            return item ? reinterpret_cast<LRESULT>(item->mHandle) : 0;
        }
        case ML_IPC_TREEITEM_SELECT: {
            tTreeItem* item = ItemByHandle(reinterpret_cast<HTREEITEM>(wParam));
            if (!item) return 0;
            SendMessageW(sTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item->mHandle));
            return 1;
        }
        case ML_IPC_TREEIMAGE_ADD:
            return AddImage(reinterpret_cast<const MLTREEIMAGE*>(wParam));
        case ML_IPC_NAVITEM_EXPAND:
            return Expand(reinterpret_cast<const NAVITEMEXPAND*>(wParam));
        case ML_IPC_SKIN_WADLG_GETFUNC:
            return sSkinning ? nSkin::WadlgFunction(static_cast<int>(wParam)) : 0;
        case ML_IPC_SKINWINDOW:
            return sSkinning ? SkinWindow(reinterpret_cast<const MLSKINWINDOW*>(wParam)) : FALSE;
        case ML_IPC_UNSKINWINDOW:
            return TRUE;
    }
    return 0;
}

// Only a tree selection change swaps the view; closing the window hides it, so the tree, its items
// and the view survive.
LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_ML_IPC:
            return Request(wParam, lParam);
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->hwndFrom == sTree && header->code == TVN_SELCHANGEDW) {
                const auto* change = reinterpret_cast<const NMTREEVIEWW*>(lParam);
                // This also fires for selections made in code (ML_IPC_TREEITEM_SELECT, Open), so
                // each changed selection reaches ShowViewOf here.
                ShowViewOf(ItemByHandle(change->itemNew.hItem));
            }
            return 0;
        }
        case WM_SIZE:
            // The tree keeps its fixed width and takes the full client height from the new size in
            // lParam.
            if (sTree) MoveWindow(sTree, 0, 0, kTreeWidth, HIWORD(lParam), TRUE);
            PlaceView();
            return 0;
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(hwnd, &client);
            // Paints the whole client area, the part behind the tree included, in the skin's
            // window background.
            nSkin::Fill(reinterpret_cast<HDC>(wParam), client, WADLG_WNDBG);
            return 1;
        }
        case WM_CLOSE:
            ShowWindow(hwnd, SW_HIDE);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Common controls are initialised before the class is registered so that Create can make the tree
// view.
bool Register(HINSTANCE instance) {
    INITCOMMONCONTROLSEX controls = {sizeof controls,
                                     ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    return nWindowClass::Register(instance, kClass, WndProc);
}

// Must follow Register. The tree is sized again to the real client height once the window exists,
// and the image list is attached before any AddImage can run.
HWND Create(HINSTANCE instance) {
    sWindow = CreateWindowExW(0, kClass, L"Media Library", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 100, 110, 900, 640,
                              nullptr, nullptr, instance, nullptr);
    if (!sWindow) return nullptr;
    sTree =
        CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                        WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, 0, kTreeWidth,
                        600, sWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTreeId)), instance, nullptr);
    sImages = ImageList_Create(kTreeImageSize, kTreeImageSize, ILC_COLOR24, 4, 4);
    SendMessageW(sTree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(sImages));
    RECT client;
    GetClientRect(sWindow, &client);
    MoveWindow(sTree, 0, 0, kTreeWidth, client.bottom, TRUE);
    return sWindow;
}

// Relies on insertion order: the first item with no parent is "main" and the first child of that
// root is "history"; any other word selects the root.
bool Open(const std::string& which) {
    const tTreeItem* root = nullptr;
    for (const tTreeItem& item : sItems) {
        if (item.mParentId == 0) {
            root = &item;
            break;
        }
    }
    const tTreeItem* target = root;
    if (root && which == "history") {
        target = nullptr;
        for (const tTreeItem& item : sItems) {
            if (item.mParentId == root->mId) {
                target = &item;
                break;
            }
        }
    }
    if (!target) return false;
    HTREEITEM selected = reinterpret_cast<HTREEITEM>(SendMessageW(sTree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    // Selecting the item that is already selected sends no TVN_SELCHANGEDW, so the view is rebuilt
    // here; otherwise WndProc's notification does it.
    if (selected == target->mHandle) {
        ShowViewOf(target);  // selecting the selected item again makes a fresh view
    } else {
        SendMessageW(sTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(target->mHandle));
    }
    return true;
}

void SetSkinning(bool on) { sSkinning = on; }

// Checks IsWindow in case the plug-in destroyed its view itself.
HWND CurrentView() { return sView && IsWindow(sView) ? sView : nullptr; }

void DestroyView() {
    if (sView && IsWindow(sView)) DestroyWindow(sView);
    sView = nullptr;
}

// Recolours the remembered lists, keeping only handles that are still live list views, sends
// WM_DISPLAYCHANGE to the current view so it can pick up the new colours, and repaints the window
// with all its children.
void SkinChanged() {
    std::vector<HWND> lists;
    for (HWND list : sSkinnedLists) {
        wchar_t className[64] = L"";
        // A handle of a list gone since may now name another window.
        if (!IsWindow(list) || !GetClassNameW(list, className, 64) || lstrcmpiW(className, WC_LISTVIEWW) != 0) continue;
        ColourList(list);
        lists.push_back(list);
    }
    sSkinnedLists.swap(lists);
    if (CurrentView()) SendMessageW(sView, WM_DISPLAYCHANGE, 0, 0);
    RedrawWindow(sWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Sends ML_MSG_CONFIG to the plug-in owning the selected tree item, or to plug-in 0 when nothing
// is selected, and logs whether it was handled.
void Preferences() {
    HTREEITEM selected = reinterpret_cast<HTREEITEM>(SendMessageW(sTree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    const tTreeItem* item = ItemByHandle(selected);
    int plugin = item ? item->mPlugin : 0;
    INT_PTR handled = nPluginHost::Message(plugin, ML_MSG_CONFIG, reinterpret_cast<INT_PTR>(sWindow), 0, 0);
    Events().Emit("config", nText::cJsonObject().Add("plugin", plugin).Add("handled", handled != 0));
}

}  // namespace nLibrary
