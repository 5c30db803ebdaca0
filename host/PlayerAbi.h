#pragma once
// The player's binary interface as the plug-in and our stand-in player see
// it: the messages of the player's main window, its playlist editor and its
// Media Library, the structures that travel with them, the plug-in record and
// the service objects reached through the player's service manager.
//
// Everything here is laid out exactly as the player expects it on both
// architectures; the static_asserts at the end hold the offsets we rely on.
// The official player is 32-bit, so the i686 build is the one that matters.
#ifndef _WIN32
#error "PlayerAbi.h describes a Windows binary interface; include it only in the Windows builds"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---------------------------------------------------------------------------
// Player main window: WM_WA_IPC, wParam = argument, lParam = code.
// ---------------------------------------------------------------------------

constexpr UINT WM_WA_IPC = WM_USER;  // 0x400

// The player answers 1 to any WM_WA_IPC code it does not know, so a pointer
// answer of 0 or 1 means "not available".
constexpr LRESULT kIpcUnhandledReply = 1;

constexpr int IPC_DELETE = 101;                  // empties the playlist
constexpr int IPC_ISPLAYING = 104;               // 1 playing, 3 paused, 0 stopped
constexpr int IPC_SETPLAYLISTPOS = 121;          // wParam = 0-based index
constexpr int IPC_GETLISTPOS = 125;              // current 0-based index
constexpr int IPC_GETPLAYLISTFILE = 211;         // wParam = index, narrow name
constexpr int IPC_GETPLAYLISTFILEW = 214;        // wParam = index, wide name
constexpr int IPC_INETAVAILABLE = 242;           // 1 = internet use allowed
constexpr int IPC_GETWND = 260;                  // wParam = one of IPC_GETWND_*
constexpr int IPC_GETINIFILE = 334;              // narrow settings file path
constexpr int IPC_GETPLUGINDIRECTORY = 336;      // narrow plug-in folder
constexpr int IPC_ISFULLSTOP = 400;              // 0 for a user stop, nonzero between tracks
constexpr int IPC_GET_GENSKINBITMAP = 503;       // wParam = IPC_GENSKIN_*
constexpr int IPC_CB_MISC = 603;                 // posted notification, wParam = IPC_CB_MISC_*
constexpr int IPC_GETOUTPUTPLUGIN = 625;         // narrow output plug-in file name
constexpr int IPC_GET_NEXT_PLITEM = 636;         // hookable; -1 = player's own choice
constexpr int IPC_GET_PREVIOUS_PLITEM = 637;     // hookable; -1 = player's own choice
constexpr int IPC_HOOK_TITLESW = 851;            // wParam = waHookTitleStructW*
constexpr int IPC_SPAWNPEFILEMENU = 939;         // wParam = waSpawnMenuParms2*
constexpr int IPC_SPAWNPEPLAYLISTMENU = 940;     // wParam = waSpawnMenuParms2*
constexpr int IPC_SPAWNPESORTMENU = 941;         // wParam = waSpawnMenuParms2*
constexpr int IPC_SPAWNPELISTOFPLAYLISTS = 946;  // wParam = waSpawnMenuParms*
constexpr int IPC_PLCMD = 1000;                  // wParam = windowCommand*
constexpr int IPC_GETINIFILEW = 1334;
constexpr int IPC_GETPLUGINDIRECTORYW = 1336;
constexpr int IPC_PLAYLIST_MODIFIED = 3002;  // sent, wParam 0
constexpr int IPC_PLAYING_FILE = 3003;       // sent, wParam = narrow path
constexpr int IPC_HOOK_OKTOQUIT = 3010;      // a hook answers 0 to keep the player running
constexpr int IPC_GET_RANDFUNC = 3015;       // wParam 0: int (*)(void); wParam 1: float (*)(void)
constexpr int IPC_GET_API_SERVICE = 3025;    // api_service*
// 3026 and 3028 take an extendedFileInfoStructW too; only the hookable
// question is ours to answer.
constexpr int IPC_GET_EXTENDED_FILE_INFOW_HOOKABLE = 3027;  // wParam = extendedFileInfoStructW*
constexpr int IPC_GET_PLAYING_FILENAME = 3031;              // wide path of the playing file
constexpr int IPC_OPEN_URL = 3032;                          // wParam = URL, wide or narrow (must start with 'h')
constexpr int IPC_PLAYING_FILEW = 13003;                    // sent, wParam = wide path

// IPC_GETWND selectors.
constexpr int IPC_GETWND_EQ = 0;
constexpr int IPC_GETWND_PE = 1;
constexpr int IPC_GETWND_MB = 2;
constexpr int IPC_GETWND_VIDEO = 3;

// IPC_GET_GENSKINBITMAP selectors.
constexpr int IPC_GENSKIN_BITMAP = 0;       // HBITMAP copy of genex.bmp; the caller deletes it
constexpr int IPC_GENSKIN_FONTNAME = 1;     // narrow font name
constexpr int IPC_GENSKIN_FONTCHARSET = 2;  // font character set
constexpr int IPC_GENSKIN_FONTSIZE = 3;     // font size

// IPC_GET_RANDFUNC selectors and the functions they give.
constexpr int IPC_RANDFUNC_INT = 0;
constexpr int IPC_RANDFUNC_FLOAT = 1;
using tPlayerRandFunc = int(__cdecl*)(void);

// IPC_CB_MISC wParam values. The player posts STATUS (2) when play starts,
// stops or pauses; TITLE (0) is only the title change.
constexpr int IPC_CB_MISC_TITLE = 0;
constexpr int IPC_CB_MISC_VOLUME = 1;
constexpr int IPC_CB_MISC_STATUS = 2;
constexpr int IPC_CB_MISC_EQ = 3;
constexpr int IPC_CB_MISC_INFO = 4;
constexpr int IPC_CB_MISC_VIDEOINFO = 5;
constexpr int IPC_CB_MISC_TITLE_RATING = 6;
constexpr int IPC_CB_MISC_PAUSE = 7;
constexpr int IPC_CB_MISC_UNPAUSE = 8;

// IPC_PLCMD commands (windowCommand::cmd).
constexpr int PLCMD_ADD = 0;
constexpr int PLCMD_REM = 1;
constexpr int PLCMD_SEL = 2;
constexpr int PLCMD_MISC = 3;
constexpr int PLCMD_LIST = 4;

// WM_COPYDATA to the main window: dwData = IPC_ENQUEUEFILE, lpData = narrow
// NUL-terminated path or URL, cbData = its length + 1. The player answers 1.
constexpr ULONG_PTR IPC_ENQUEUEFILE = 100;
constexpr ULONG_PTR IPC_PLAYFILE = 100;  // the same number under its older name
constexpr ULONG_PTR IPC_ENQUEUEFILEW = 1100;

// WM_COMMAND ids of the main window's transport buttons.
constexpr WORD WINAMP_BUTTON1 = 40044;  // previous
constexpr WORD WINAMP_BUTTON2 = 40045;  // play
constexpr WORD WINAMP_BUTTON3 = 40046;  // pause
constexpr WORD WINAMP_BUTTON4 = 40047;  // stop
constexpr WORD WINAMP_BUTTON5 = 40048;  // next

// The playlist editor receives this registered message when something from
// the Media Library is dropped on it.
constexpr wchar_t kMediaLibraryDragDropMessageName[] = L"WaMediaLibraryDragDrop";

// ---------------------------------------------------------------------------
// Playlist editor: message WM_WA_IPC with the code in wParam and the
// argument in lParam, the reverse of the main window.
// ---------------------------------------------------------------------------

constexpr int IPC_PE_GETINDEXTOTAL = 101;    // number of entries
constexpr int IPC_PE_DELETEINDEX = 104;      // lParam = index
constexpr int IPC_PE_GETIDXFROMPOINT = 109;  // lParam = POINT* in editor client coordinates

// ---------------------------------------------------------------------------
// Media Library window: WM_ML_IPC, wParam = argument, lParam = code.
// ---------------------------------------------------------------------------

constexpr UINT WM_ML_IPC = WM_USER + 0x1000;  // 0x1400

constexpr int ML_IPC_TREEITEM_GETHANDLE = 0x120;  // wParam = item id; HNAVITEM
constexpr int ML_IPC_TREEITEM_SELECT = 0x128;     // wParam = handle
constexpr int ML_IPC_TREEITEM_ADDW = 0x133;       // wParam = MLTREEITEMW*; handle, id written back
constexpr int ML_IPC_TREEIMAGE_ADD = 0x140;       // wParam = MLTREEIMAGE*; image tag or -1
constexpr int ML_IPC_SKIN_WADLG_GETFUNC = 0x600;  // wParam = ML_WADLG_*; function pointer

constexpr int ML_IPC_NAVIGATION_FIRST = 0x1280;
constexpr int ML_IPC_NAVCTRL_FINDITEMBYID = ML_IPC_NAVIGATION_FIRST + 5;  // 0x1285, wParam = id
constexpr int ML_IPC_NAVITEM_EXPAND = ML_IPC_NAVIGATION_FIRST + 41;       // 0x12A9, wParam = NAVITEMEXPAND*

constexpr int ML_IPC_SKINWINDOW = 0x1400;    // wParam = MLSKINWINDOW*; TRUE on success
constexpr int ML_IPC_UNSKINWINDOW = 0x1401;  // wParam = HWND

// NAVITEMEXPAND::fCmdExpand.
constexpr UINT NAVITEM_TOGGLE = 0;
constexpr UINT NAVITEM_EXPAND = 1;
constexpr UINT NAVITEM_COLLAPSE = 2;
constexpr UINT NIS_EXPANDED = 0x0002;

// ML_IPC_SKIN_WADLG_GETFUNC selectors. Every function is a plain __cdecl one.
constexpr int ML_WADLG_GETCOLOR = 1;
constexpr int ML_WADLG_HANDLEDIALOGMSGS = 2;
constexpr int ML_WADLG_DRAWCHILDWINDOWBORDERS = 3;
constexpr int ML_WADLG_GETBITMAP = 4;
constexpr int ML_WADLG_CHILDRESIZE_INIT = 32;
constexpr int ML_WADLG_CHILDRESIZE_RESIZE = 33;
constexpr int ML_WADLG_GETFONT = 66;  // answers an HFONT itself, not a function

struct ChildWndResizeItem;
using tWadlgGetColorFunc = int(__cdecl*)(int index);
using tWadlgHandleDialogMsgsFunc = LRESULT(__cdecl*)(HWND, UINT, WPARAM, LPARAM);
using tWadlgDrawChildWindowBordersFunc = void(__cdecl*)(HWND, int* tab, int tabSize);
using tWadlgGetBitmapFunc = HBITMAP(__cdecl*)(void);
using tChildResizeInitFunc = void(__cdecl*)(HWND, ChildWndResizeItem* items, int count);
using tChildResizeResizeFunc = void(__cdecl*)(HWND, ChildWndResizeItem* items, int count);

// High word of a drawChildWindowBorders entry; the low word is the control id.
constexpr int DCW_SUNKENBORDER = 0x00010000;
constexpr int DCW_DIVIDER = 0x00020000;

// MLSKINWINDOW::skinType.
constexpr UINT SKINNEDWND_TYPE_AUTO = 0;
constexpr UINT SKINNEDWND_TYPE_WINDOW = 1;
constexpr UINT SKINNEDWND_TYPE_SCROLLWND = 2;
constexpr UINT SKINNEDWND_TYPE_DIALOG = 3;
constexpr UINT SKINNEDWND_TYPE_HEADER = 4;
constexpr UINT SKINNEDWND_TYPE_LISTVIEW = 5;
constexpr UINT SKINNEDWND_TYPE_BUTTON = 6;
constexpr UINT SKINNEDWND_TYPE_DIVIDER = 7;
constexpr UINT SKINNEDWND_TYPE_EDIT = 8;
constexpr UINT SKINNEDWND_TYPE_STATIC = 9;
constexpr UINT SKINNEDWND_TYPE_LISTBOX = 0xA;
constexpr UINT SKINNEDWND_TYPE_COMBOBOX = 0xB;
constexpr UINT SKINNEDWND_TYPE_FOLDERBROWSER = 0xC;
constexpr UINT SKINNEDWND_TYPE_POPUPMENU = 0xD;
constexpr UINT SKINNEDWND_TYPE_TOOLTIP = 0xE;
constexpr UINT SKINNEDWND_TYPE_PROGRESSBAR = 0xF;

// MLSKINWINDOW::style: common flags, then flags of one skin type.
constexpr UINT SWS_NORMAL = 0;
constexpr UINT SWS_USESKINFONT = 0x1;
constexpr UINT SWS_USESKINCOLORS = 0x2;
constexpr UINT SWS_USESKINCURSORS = 0x4;
constexpr UINT SWS_NO_DIRECT_MOUSE_WHEEL = 0x8;
constexpr UINT SWLVS_FULLROWSELECT = 0x10000;
constexpr UINT SWLVS_DOUBLEBUFFER = 0x20000;
constexpr UINT SWLVS_ALTERNATEITEMS = 0x40000;
constexpr UINT SWLVS_SELALWAYS = 0x80000;
constexpr UINT SWBS_SPLITBUTTON = 0x10000;
constexpr UINT SWBS_DROPDOWNBUTTON = 0x20000;
constexpr UINT SWBS_TOOLBAR = 0x80000;

// ---------------------------------------------------------------------------
// The plug-in record and its message procedure.
// ---------------------------------------------------------------------------

// Record versions. 0x15 has a narrow description and ends after
// hDllInstance; 0x16 makes the description wide; 0x17 adds a service field
// that the player fills. Ours is 0x15, so the player writes nothing past it.
constexpr int MLHDR_VER_OLD = 0x15;
constexpr int MLHDR_VER_U = 0x16;
constexpr int MLHDR_VER_SERVICE = 0x17;

constexpr int ML_INIT_SUCCESS = 0;
constexpr int ML_INIT_FAILURE = 1;
constexpr int ML_PLUGIN_UNINSTALL_REBOOT = 0;
constexpr int ML_PLUGIN_UNINSTALL_NOW = 1;

// Messages to the record's MessageProc.
constexpr int ML_MSG_TREE_ONCREATEVIEW = 0x100;  // p1 = item id, p2 = parent; the view or 0
constexpr int ML_MSG_CONFIG = 0x400;             // p1 = parent; nonzero = handled

struct winampMediaLibraryPlugin {
    int version;
    const char* description;   // wchar_t* when version >= MLHDR_VER_U
    int(__cdecl* init)(void);  // ML_INIT_SUCCESS or ML_INIT_FAILURE
    void(__cdecl* quit)(void);
    INT_PTR(__cdecl* MessageProc)(int msg, INT_PTR param1, INT_PTR param2, INT_PTR param3);
    // Filled in by the Media Library before it calls init.
    HWND hwndWinampParent;
    HWND hwndLibraryParent;  // where WM_ML_IPC goes
    HINSTANCE hDllInstance;
};

// The exported entry point ("winampGetMediaLibraryPlugin", undecorated).
using tGetMediaLibraryPluginFunc = winampMediaLibraryPlugin*(__cdecl*)(void);
constexpr char kMediaLibraryPluginEntryName[] = "winampGetMediaLibraryPlugin";

// ---------------------------------------------------------------------------
// Media Library structures.
// ---------------------------------------------------------------------------

using HNAVITEM = void*;

struct MLTREEITEMW {
    size_t size;        // sizeof(MLTREEITEMW); the player does not check it
    UINT_PTR id;        // 0 = let the Media Library choose; the id used is written back
    UINT_PTR parentId;  // 0 = top level
    wchar_t* title;
    size_t titleLen;  // only for queries
    BOOL hasChildren;
    int imageIndex;  // a tag from ML_IPC_TREEIMAGE_ADD
};

struct MLTREEITEMINFOW {
    MLTREEITEMW item;
    UINT mask;  // TVIF_* values
    UINT_PTR handle;
};

// The Media Library's tree-image filters, given in MLTREEIMAGE::filterProc
// either as one of these small numbers or as a function.
struct COLOR24;
using BMPFILTERPROC = void(__cdecl*)(const COLOR24*, const COLOR24*, COLOR24*);
constexpr INT_PTR FILTER_NO = 0;
constexpr INT_PTR FILTER_DEFAULT1 = 1;
constexpr INT_PTR FILTER_DEFAULT2 = 2;
inline BMPFILTERPROC TreeImageFilter(INT_PTR builtIn) { return reinterpret_cast<BMPFILTERPROC>(builtIn); }

struct MLTREEIMAGE {
    HINSTANCE hinst;
    int resourceId;  // a bitmap resource of hinst, loaded at 24 bits per pixel
    int imageIndex;  // -1 = a new image
    BMPFILTERPROC filterProc;
    int width;   // reserved
    int height;  // reserved
};

struct NAVITEMEXPAND {
    HNAVITEM hItem;
    UINT fCmdExpand;  // NAVITEM_TOGGLE, NAVITEM_EXPAND or NAVITEM_COLLAPSE
};

struct MLSKINWINDOW {
    HWND hwndToSkin;
    UINT skinType;  // SKINNEDWND_TYPE_*
    UINT style;     // SWS_* and the type's own flags
};

// One control of a dialog that the Media Library keeps in place on resize.
// Each nonzero nibble of type (0xLTRB) keeps that edge at its distance from
// the right (L, R) or bottom (T, B) of the client area. childresize_init
// fills rinfo and marks the entry with 0xF0000, so the array must stay
// writable and alive between the calls.
struct ChildWndResizeItem {
    int id;
    int type;
    RECT rinfo;
};

// ---------------------------------------------------------------------------
// Structures of the hooked player messages.
// ---------------------------------------------------------------------------

constexpr int kHookTitleBufferChars = 2048;

struct waHookTitleStructW {
    const wchar_t* filename;
    wchar_t* title;  // kHookTitleBufferChars wide characters
    int length;      // seconds; -1 = ask the input plug-in
    int force_useformatting;
};

struct extendedFileInfoStructW {
    const wchar_t* filename;
    const wchar_t* metadata;  // the field asked for, e.g. L"title"
    wchar_t* ret;
    size_t retlen;  // in characters
};

struct windowCommand {
    int cmd;  // PLCMD_*
    int x;
    int y;
    int align;
};

struct waSpawnMenuParms {
    HWND wnd;
    int xpos;
    int ypos;
};

struct waSpawnMenuParms2 {
    HWND wnd;
    int xpos;
    int ypos;
    int width;
    int height;
};

// ---------------------------------------------------------------------------
// Output plug-in record ("winampGetOutModule", undecorated __cdecl), for the
// stand-in player's output and the output plug-in name the player reports.
// ---------------------------------------------------------------------------

constexpr int OUT_VER = 0x10;
constexpr int OUT_VER_U = 0x11;  // wide description
constexpr int OUT_UNSET = 0;
constexpr int OUT_SET = 1;
constexpr int OUT_PLAYBACK = 0x100;

struct Out_Module {
    int version;
    const char* description;
    intptr_t id;
    HWND hMainWindow;        // filled in by the player
    HINSTANCE hDllInstance;  // filled in by the player
    void(__cdecl* Config)(HWND parent);
    void(__cdecl* About)(HWND parent);
    void(__cdecl* Init)(void);
    void(__cdecl* Quit)(void);
    int(__cdecl* Open)(int sampleRate, int channels, int bitsPerSample, int bufferMs, int prebufferMs);
    void(__cdecl* Close)(void);
    int(__cdecl* Write)(char* buffer, int length);
    int(__cdecl* CanWrite)(void);
    int(__cdecl* IsPlaying)(void);
    int(__cdecl* Pause)(int pause);
    void(__cdecl* SetVolume)(int volume);
    void(__cdecl* SetPan)(int pan);
    void(__cdecl* Flush)(int timeMs);
    int(__cdecl* GetOutputTime)(void);
    int(__cdecl* GetWrittenTime)(void);
};

using tGetOutModuleFunc = Out_Module*(__cdecl*)(void);
constexpr char kOutModuleEntryName[] = "winampGetOutModule";

// ---------------------------------------------------------------------------
// Skin dialog colours: index i is the pixel at (48 + 2i, 0) of genex.bmp.
// ---------------------------------------------------------------------------

enum eWadlgColor {
    WADLG_ITEMBG = 0,
    WADLG_ITEMFG,
    WADLG_WNDBG,
    WADLG_BUTTONFG,
    WADLG_WNDFG,
    WADLG_HILITE,
    WADLG_SELCOLOR,
    WADLG_LISTHEADER_BGCOLOR,
    WADLG_LISTHEADER_FONTCOLOR,
    WADLG_LISTHEADER_FRAME_TOPCOLOR,
    WADLG_LISTHEADER_FRAME_MIDDLECOLOR,
    WADLG_LISTHEADER_FRAME_BOTTOMCOLOR,
    WADLG_LISTHEADER_EMPTY_BGCOLOR,
    WADLG_SCROLLBAR_FGCOLOR,
    WADLG_SCROLLBAR_BGCOLOR,
    WADLG_SCROLLBAR_INV_FGCOLOR,
    WADLG_SCROLLBAR_INV_BGCOLOR,
    WADLG_SCROLLBAR_DEADAREA_COLOR,
    WADLG_SELBAR_FGCOLOR,
    WADLG_SELBAR_BGCOLOR,
    WADLG_INACT_SELBAR_FGCOLOR,
    WADLG_INACT_SELBAR_BGCOLOR,
    WADLG_ITEMBG2,
    WADLG_ITEMFG2,
    WADLG_NUM_COLORS
};

constexpr int kGenexColorFirstX = 48;
constexpr int kGenexColorStepX = 2;
constexpr int kGenexUnusedPixelX = 111;  // the "unused" background pixel
constexpr int GenexColorX(int index) { return kGenexColorFirstX + kGenexColorStepX * index; }

// The player's own colours for a skin that leaves an entry unset (0x00BBGGRR).
constexpr COLORREF kWadlgDefaultColors[WADLG_NUM_COLORS] = {
    RGB(0, 0, 0),       RGB(0, 255, 0),   RGB(36, 36, 60),  RGB(57, 56, 66),    RGB(255, 255, 255),
    RGB(132, 148, 165), RGB(0, 0, 198),   RGB(72, 72, 120), RGB(255, 255, 255), RGB(108, 108, 180),
    RGB(36, 36, 60),    RGB(18, 18, 30),  RGB(36, 36, 60),  RGB(36, 36, 60),    RGB(36, 36, 60),
    RGB(121, 130, 150), RGB(78, 88, 110), RGB(36, 36, 60),  RGB(255, 255, 255), RGB(0, 0, 180),
    RGB(0, 255, 0),     RGB(0, 0, 128),   RGB(0, 0, 0),     RGB(0, 255, 0),
};

// ---------------------------------------------------------------------------
// Services: objects with one virtual function, _dispatch, in vtable slot 0.
//
// A call packs its arguments as an array of pointers to copies of them, in
// declaration order, and passes a pointer to a variable of the result type
// (null for a method without result). _dispatch answers 1 when it knew the
// message (and wrote the result), 0 otherwise, in which case the caller uses
// its own default. On i686 _dispatch is __thiscall (this in ECX, the callee
// pops its 16 bytes); on x86_64 the Microsoft x64 convention. There is no
// virtual destructor: GCC would put two more slots into the vtable.
// ---------------------------------------------------------------------------

#if defined(__i386__)
#define TH_DISPATCH_CONV __attribute__((thiscall))
#else
#define TH_DISPATCH_CONV
#endif

class cDispatchable {
public:
    enum eReserved {
        kDispatchAddRef = -1,
        kDispatchRelease = -2,
        kDispatchQueryInterface = -3,
        kDispatchDestruct = 0xFFFF
    };
    // What _dispatch returns.
    enum eDispatchReply { kDispatchUnknown = 0, kDispatchHandled = 1 };

    virtual int TH_DISPATCH_CONV _dispatch(int msg, void* retval, void** params = nullptr, int nparam = 0) = 0;

protected:
    ~cDispatchable() = default;
};

// The same object seen from plain C: one pointer to a table whose first entry
// is _dispatch. Used to check, and by code that builds such objects by hand.
using tDispatchFunc = int(TH_DISPATCH_CONV*)(void* self, int msg, void* retval, void** params, int nparam);
struct tDispatchVtable {
    tDispatchFunc dispatch;
};
struct tDispatchObject {
    const tDispatchVtable* vtable;
};

namespace nDispatch {

// Client side: a method with a result. The arguments arrive here by value,
// which makes the copies whose addresses are passed.
template <typename R, typename... A>
inline R Call(cDispatchable* target, int msg, R defaultValue, A... args) {
    constexpr int kCount = static_cast<int>(sizeof...(A));
    void* params[kCount > 0 ? kCount : 1] = {static_cast<void*>(&args)...};
    R result = defaultValue;
    if (target->_dispatch(msg, &result, kCount > 0 ? params : nullptr, kCount) == cDispatchable::kDispatchHandled) {
        return result;
    }
    return defaultValue;
}

// Client side: a method without a result; retval is null.
template <typename... A>
inline void VoidCall(cDispatchable* target, int msg, A... args) {
    constexpr int kCount = static_cast<int>(sizeof...(A));
    void* params[kCount > 0 ? kCount : 1] = {static_cast<void*>(&args)...};
    target->_dispatch(msg, nullptr, kCount > 0 ? params : nullptr, kCount);
}

// Server side: argument i as the server's method declares it, and the
// result, which is written only when the caller gave a place for it.
template <typename T>
inline T& Arg(void** params, int i) {
    return *static_cast<T*>(params[i]);
}
template <typename R>
inline void Return(void* retval, const R& value) {
    if (retval != nullptr) {
        *static_cast<R*>(retval) = value;
    }
}

}  // namespace nDispatch

// Service type numbers put the first character in the high byte (the
// reverse of MAKEFOURCC).
using tServiceType = DWORD;
constexpr tServiceType MakeServiceType(char a, char b, char c, char d) {
    return (static_cast<tServiceType>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<tServiceType>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<tServiceType>(static_cast<unsigned char>(c)) << 8) |
           static_cast<tServiceType>(static_cast<unsigned char>(d));
}

// Notifications passed to waServiceFactory::ServiceNotify.
enum eSvcNotify {
    kSvcNotifyOnRegistered = 100,
    kSvcNotifyOnStartup = 200,
    kSvcNotifyOnAppRunning = 210,
    kSvcNotifyOnShutdown = 300,
    kSvcNotifyOnDeregistered = 400,
    kSvcNotifyOnDbReadComplete = 500,
    kSvcNotifyOnBeforeShutdown = 600,
};

class waServiceFactory : public cDispatchable {
public:
    enum eMsg {
        kMsgGetServiceType = 100,
        kMsgGetServiceName = 200,
        kMsgGetGuid = 210,
        kMsgGetInterface = 300,
        kMsgSupportNonLockingGetInterface = 301,
        kMsgReleaseInterface = 310,
        kMsgGetTestString = 500,
        kMsgServiceNotify = 600,
    };

    tServiceType GetServiceType() { return nDispatch::Call<tServiceType>(this, kMsgGetServiceType, 0); }
    const char* GetServiceName() { return nDispatch::Call<const char*>(this, kMsgGetServiceName, nullptr); }
    GUID GetGuid() { return nDispatch::Call<GUID>(this, kMsgGetGuid, GUID{}); }
    // Image loaders give a new object per call; hand each back with
    // ReleaseInterface.
    void* GetInterface(int globalLock = 1) {
        return nDispatch::Call<void*>(this, kMsgGetInterface, nullptr, globalLock);
    }
    int SupportNonLockingGetInterface() { return nDispatch::Call<int>(this, kMsgSupportNonLockingGetInterface, 0); }
    int ReleaseInterface(void* ifc) { return nDispatch::Call<int>(this, kMsgReleaseInterface, 0, ifc); }
    const wchar_t* GetTestString() { return nDispatch::Call<const wchar_t*>(this, kMsgGetTestString, nullptr); }
    int ServiceNotify(int msg, intptr_t param1 = 0, intptr_t param2 = 0) {
        return nDispatch::Call<int>(this, kMsgServiceNotify, 0, msg, param1, param2);
    }

protected:
    ~waServiceFactory() = default;
};

class api_service : public cDispatchable {
public:
    enum eMsg {
        kMsgRegister = 10,
        kMsgDeregister = 20,
        kMsgGetNumServices = 30,
        kMsgEnumService = 40,
        kMsgGetServiceByGuid = 50,
        kMsgLock = 60,
        kMsgClientLock = 70,
        kMsgRelease = 80,
        kMsgGetTypeName = 90,
        kMsgGetOwningComponent = 100,   // the player does not answer it
        kMsgGetLockingComponent = 110,  // the player does not answer it
        kMsgUnlock = 120,
        kMsgIsValid = 130,
        kMsgCompactDuplicates = 140,
    };

    int Register(waServiceFactory* factory) { return nDispatch::Call<int>(this, kMsgRegister, 0, factory); }
    int Deregister(waServiceFactory* factory) { return nDispatch::Call<int>(this, kMsgDeregister, 0, factory); }
    // Type 0 counts every service. The player writes a size_t here, so the
    // result variable is pointer-sized and only its low 32 bits are read.
    int GetNumServices(tServiceType type) {
        return static_cast<int>(nDispatch::Call<size_t>(this, kMsgGetNumServices, 0, type) & 0xFFFFFFFFu);
    }
    waServiceFactory* EnumService(tServiceType type, size_t n) {
        return nDispatch::Call<waServiceFactory*>(this, kMsgEnumService, nullptr, type, n);
    }
    waServiceFactory* GetServiceByGuid(GUID guid) {
        return nDispatch::Call<waServiceFactory*>(this, kMsgGetServiceByGuid, nullptr, guid);
    }
    int Lock(waServiceFactory* owner, void* service) { return nDispatch::Call<int>(this, kMsgLock, 0, owner, service); }
    int ClientLock(void* service) { return nDispatch::Call<int>(this, kMsgClientLock, 0, service); }
    int Release(void* service) { return nDispatch::Call<int>(this, kMsgRelease, 0, service); }
    const char* GetTypeName(tServiceType type) {
        return nDispatch::Call<const char*>(this, kMsgGetTypeName, nullptr, type);
    }
    int Unlock(void* service) { return nDispatch::Call<int>(this, kMsgUnlock, 0, service); }
    int IsValid(tServiceType type, waServiceFactory* factory) {
        return nDispatch::Call<int>(this, kMsgIsValid, 0, type, factory);
    }
    int CompactDuplicates(waServiceFactory* me) { return nDispatch::Call<int>(this, kMsgCompactDuplicates, 1, me); }

protected:
    ~api_service() = default;
};

// {000CF46E-4DF6-4A43-BBE7-40E7A3EA02ED}
constexpr GUID memMgrApiServiceGuid = {0x000CF46E, 0x4DF6, 0x4A43, {0xBB, 0xE7, 0x40, 0xE7, 0xA3, 0xEA, 0x02, 0xED}};

// The player's heap. Pictures from an image loader live here and go back
// through SysFree, never through the plug-in's own free.
class api_memmgr : public cDispatchable {
public:
    enum eMsg {
        kMsgSysMalloc = 0,
        kMsgSysFree = 10,
        kMsgSysRealloc = 20,
        kMsgSysMemChanged = 30,
    };

    // Zero-filled; null for size 0.
    void* SysMalloc(size_t size) { return nDispatch::Call<void*>(this, kMsgSysMalloc, nullptr, size); }
    void SysFree(void* ptr) { nDispatch::VoidCall(this, kMsgSysFree, ptr); }
    void* SysRealloc(void* ptr, size_t newSize) {
        return nDispatch::Call<void*>(this, kMsgSysRealloc, nullptr, ptr, newSize);
    }
    void SysMemChanged(void* ptr) { nDispatch::VoidCall(this, kMsgSysMemChanged, ptr); }

protected:
    ~api_memmgr() = default;
};

class ifc_xmlreaderparams;

// A picture decoder. Pixels come back as w*h 32-bit values 0xAARRGGBB, rows
// from the top, allocated with the player's SysMalloc.
class svc_imageLoader : public cDispatchable {
public:
    static constexpr tServiceType kServiceType = MakeServiceType('i', 'm', 'g', 'l');  // 0x696D676C

    enum eMsg {
        kMsgIsMine = 50,
        kMsgMimeType = 75,  // not answered by older loaders
        kMsgGetHeaderSize = 100,
        kMsgTestData = 200,
        kMsgGetDimensions = 300,
        kMsgLoadImage = 400,      // colour premultiplied by alpha
        kMsgLoadImageData = 500,  // straight alpha; not every loader answers it
    };

    int IsMine(const wchar_t* filename) { return nDispatch::Call<int>(this, kMsgIsMine, 0, filename); }
    const wchar_t* MimeType() { return nDispatch::Call<const wchar_t*>(this, kMsgMimeType, L""); }
    int GetHeaderSize() { return nDispatch::Call<int>(this, kMsgGetHeaderSize, -1); }
    int TestData(const void* data, int dataLength) {
        return nDispatch::Call<int>(this, kMsgTestData, 0, data, dataLength);
    }
    int GetDimensions(const void* data, int dataLength, int* width, int* height) {
        return nDispatch::Call<int>(this, kMsgGetDimensions, 0, data, dataLength, width, height);
    }
    // LoadImage itself is a macro of <windows.h>, hence these names.
    uint32_t* DecodePremultiplied(const void* data, int dataLength, int* width, int* height,
                                  ifc_xmlreaderparams* params = nullptr) {
        return nDispatch::Call<uint32_t*>(this, kMsgLoadImage, nullptr, data, dataLength, width, height, params);
    }
    uint32_t* DecodeStraight(const void* data, int dataLength, int* width, int* height,
                             ifc_xmlreaderparams* params = nullptr) {
        return nDispatch::Call<uint32_t*>(this, kMsgLoadImageData, nullptr, data, dataLength, width, height, params);
    }

protected:
    ~svc_imageLoader() = default;
};

// ---------------------------------------------------------------------------
// Layout checks for both architectures.
// ---------------------------------------------------------------------------

#if defined(_WIN64)
#define TH_ABI_OFFSET(type, field, off32, off64) static_assert(offsetof(type, field) == (off64), #type "::" #field)
#define TH_ABI_SIZE(type, size32, size64) static_assert(sizeof(type) == (size64), "sizeof " #type)
#else
#define TH_ABI_OFFSET(type, field, off32, off64) static_assert(offsetof(type, field) == (off32), #type "::" #field)
#define TH_ABI_SIZE(type, size32, size64) static_assert(sizeof(type) == (size32), "sizeof " #type)
#endif

#if !defined(_WIN64) && !defined(__i386__)
#error "PlayerAbi.h knows only i686 and x86_64"
#endif

static_assert(sizeof(GUID) == 16, "GUID");
static_assert(sizeof(tServiceType) == 4, "service type");
static_assert(svc_imageLoader::kServiceType == 0x696D676Cu, "image loader type");
static_assert(sizeof(cDispatchable) == sizeof(void*), "a service object is only its vtable pointer");
static_assert(sizeof(waServiceFactory) == sizeof(void*) && sizeof(api_service) == sizeof(void*) &&
                  sizeof(api_memmgr) == sizeof(void*) && sizeof(svc_imageLoader) == sizeof(void*),
              "no service adds data");
static_assert(std::is_polymorphic<cDispatchable>::value && !std::has_virtual_destructor<cDispatchable>::value,
              "one virtual function and no virtual destructor");

TH_ABI_OFFSET(winampMediaLibraryPlugin, version, 0, 0);
TH_ABI_OFFSET(winampMediaLibraryPlugin, description, 4, 8);
TH_ABI_OFFSET(winampMediaLibraryPlugin, init, 8, 16);
TH_ABI_OFFSET(winampMediaLibraryPlugin, quit, 12, 24);
TH_ABI_OFFSET(winampMediaLibraryPlugin, MessageProc, 16, 32);
TH_ABI_OFFSET(winampMediaLibraryPlugin, hwndWinampParent, 20, 40);
TH_ABI_OFFSET(winampMediaLibraryPlugin, hwndLibraryParent, 24, 48);
TH_ABI_OFFSET(winampMediaLibraryPlugin, hDllInstance, 28, 56);
TH_ABI_SIZE(winampMediaLibraryPlugin, 32, 64);

TH_ABI_OFFSET(MLTREEITEMW, size, 0, 0);
TH_ABI_OFFSET(MLTREEITEMW, id, 4, 8);
TH_ABI_OFFSET(MLTREEITEMW, parentId, 8, 16);
TH_ABI_OFFSET(MLTREEITEMW, title, 12, 24);
TH_ABI_OFFSET(MLTREEITEMW, titleLen, 16, 32);
TH_ABI_OFFSET(MLTREEITEMW, hasChildren, 20, 40);
TH_ABI_OFFSET(MLTREEITEMW, imageIndex, 24, 44);
TH_ABI_SIZE(MLTREEITEMW, 28, 48);

TH_ABI_OFFSET(MLTREEITEMINFOW, mask, 28, 48);
TH_ABI_OFFSET(MLTREEITEMINFOW, handle, 32, 56);
TH_ABI_SIZE(MLTREEITEMINFOW, 36, 64);

TH_ABI_OFFSET(MLTREEIMAGE, hinst, 0, 0);
TH_ABI_OFFSET(MLTREEIMAGE, resourceId, 4, 8);
TH_ABI_OFFSET(MLTREEIMAGE, imageIndex, 8, 12);
TH_ABI_OFFSET(MLTREEIMAGE, filterProc, 12, 16);
TH_ABI_OFFSET(MLTREEIMAGE, width, 16, 24);
TH_ABI_OFFSET(MLTREEIMAGE, height, 20, 28);
TH_ABI_SIZE(MLTREEIMAGE, 24, 32);

TH_ABI_OFFSET(NAVITEMEXPAND, hItem, 0, 0);
TH_ABI_OFFSET(NAVITEMEXPAND, fCmdExpand, 4, 8);
TH_ABI_SIZE(NAVITEMEXPAND, 8, 16);

TH_ABI_OFFSET(MLSKINWINDOW, hwndToSkin, 0, 0);
TH_ABI_OFFSET(MLSKINWINDOW, skinType, 4, 8);
TH_ABI_OFFSET(MLSKINWINDOW, style, 8, 12);
TH_ABI_SIZE(MLSKINWINDOW, 12, 16);

TH_ABI_OFFSET(ChildWndResizeItem, id, 0, 0);
TH_ABI_OFFSET(ChildWndResizeItem, type, 4, 4);
TH_ABI_OFFSET(ChildWndResizeItem, rinfo, 8, 8);
TH_ABI_SIZE(ChildWndResizeItem, 24, 24);

TH_ABI_OFFSET(waHookTitleStructW, filename, 0, 0);
TH_ABI_OFFSET(waHookTitleStructW, title, 4, 8);
TH_ABI_OFFSET(waHookTitleStructW, length, 8, 16);
TH_ABI_OFFSET(waHookTitleStructW, force_useformatting, 12, 20);
TH_ABI_SIZE(waHookTitleStructW, 16, 24);

TH_ABI_OFFSET(extendedFileInfoStructW, filename, 0, 0);
TH_ABI_OFFSET(extendedFileInfoStructW, metadata, 4, 8);
TH_ABI_OFFSET(extendedFileInfoStructW, ret, 8, 16);
TH_ABI_OFFSET(extendedFileInfoStructW, retlen, 12, 24);
TH_ABI_SIZE(extendedFileInfoStructW, 16, 32);

TH_ABI_SIZE(windowCommand, 16, 16);
TH_ABI_OFFSET(waSpawnMenuParms, xpos, 4, 8);
TH_ABI_OFFSET(waSpawnMenuParms, ypos, 8, 12);
TH_ABI_SIZE(waSpawnMenuParms, 12, 16);
TH_ABI_OFFSET(waSpawnMenuParms2, xpos, 4, 8);
TH_ABI_OFFSET(waSpawnMenuParms2, height, 16, 20);
TH_ABI_SIZE(waSpawnMenuParms2, 20, 24);

TH_ABI_OFFSET(Out_Module, version, 0, 0);
TH_ABI_OFFSET(Out_Module, description, 4, 8);
TH_ABI_OFFSET(Out_Module, id, 8, 16);
TH_ABI_OFFSET(Out_Module, hMainWindow, 12, 24);
TH_ABI_OFFSET(Out_Module, hDllInstance, 16, 32);
TH_ABI_OFFSET(Out_Module, Config, 20, 40);
TH_ABI_OFFSET(Out_Module, About, 24, 48);
TH_ABI_OFFSET(Out_Module, Init, 28, 56);
TH_ABI_OFFSET(Out_Module, Quit, 32, 64);
TH_ABI_OFFSET(Out_Module, Open, 36, 72);
TH_ABI_OFFSET(Out_Module, Close, 40, 80);
TH_ABI_OFFSET(Out_Module, Write, 44, 88);
TH_ABI_OFFSET(Out_Module, CanWrite, 48, 96);
TH_ABI_OFFSET(Out_Module, IsPlaying, 52, 104);
TH_ABI_OFFSET(Out_Module, Pause, 56, 112);
TH_ABI_OFFSET(Out_Module, SetVolume, 60, 120);
TH_ABI_OFFSET(Out_Module, SetPan, 64, 128);
TH_ABI_OFFSET(Out_Module, Flush, 68, 136);
TH_ABI_OFFSET(Out_Module, GetOutputTime, 72, 144);
TH_ABI_OFFSET(Out_Module, GetWrittenTime, 76, 152);
TH_ABI_SIZE(Out_Module, 80, 160);

static_assert(WM_WA_IPC == 0x400 && WM_ML_IPC == 0x1400, "message numbers");
static_assert(ML_IPC_NAVCTRL_FINDITEMBYID == 0x1285 && ML_IPC_NAVITEM_EXPAND == 0x12A9, "navigation numbers");
static_assert(GenexColorX(WADLG_ITEMFG2) == 94, "genex colour row");

#undef TH_ABI_OFFSET
#undef TH_ABI_SIZE
