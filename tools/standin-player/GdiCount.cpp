#include "GdiCount.h"

#include <windows.h>
#include <winternl.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>

#include "GdiOwn.h"
#include "Text.h"

namespace nGdiCount {
namespace {

#ifdef _WIN64
// One entry of the GDI handle table the process environment block points to
// (the same layout on Windows and in Wine); a zero type is a free entry.
struct tHandleEntry {
    uint64_t mObject;
    uint32_t mOwner;
    uint16_t mUnique;
    uint8_t mType;
    uint8_t mFlags;
    uint64_t mUser;
};
static_assert(sizeof(tHandleEntry) == 24, "the table's entries are 24 bytes");
constexpr int kTableEntries = 0x10000;

// Where the process environment block keeps the table's address.
constexpr size_t kTableOffset = 0xF8;

const tHandleEntry* Table() {
    // The environment block's address from ntdll, asked by name: the program
    // links no import library of it.
    using tQuery = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<tQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic = {};
    if (query == nullptr || query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0 ||
        basic.PebBaseAddress == nullptr)
        return nullptr;
    const char* peb = reinterpret_cast<const char*>(basic.PebBaseAddress);
    return *reinterpret_cast<const tHandleEntry* const*>(peb + kTableOffset);
}

long TableCount() {
    const tHandleEntry* table = Table();
    if (table == nullptr) return -1;
    long count = 0;
    for (int i = 0; i < kTableEntries; ++i)
        if (table[i].mType != 0) ++count;
    return count;
}
#endif

const char* TypeName(DWORD type) {
    switch (type) {
        case OBJ_PEN:
            return "pen";
        case OBJ_BRUSH:
            return "brush";
        case OBJ_DC:
            return "dc";
        case OBJ_METADC:
            return "metadc";
        case OBJ_PAL:
            return "palette";
        case OBJ_FONT:
            return "font";
        case OBJ_BITMAP:
            return "bitmap";
        case OBJ_REGION:
            return "region";
        case OBJ_METAFILE:
            return "metafile";
        case OBJ_MEMDC:
            return "memdc";
        case OBJ_EXTPEN:
            return "extpen";
        case OBJ_ENHMETADC:
            return "enhmetadc";
        case OBJ_ENHMETAFILE:
            return "enhmetafile";
        case OBJ_COLORSPACE:
            return "colorspace";
        default:
            return "unknown";
    }
}

std::string Format(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string BitmapWhat(HBITMAP bitmap) {
    DIBSECTION dib = {};
    const int size = GetObjectW(bitmap, sizeof dib, &dib);
    if (size == 0) return "?";
    return Format("%ldx%ld %u bpp%s", dib.dsBm.bmWidth, dib.dsBm.bmHeight, dib.dsBm.bmBitsPixel,
                  size == static_cast<int>(sizeof dib) ? " dib" : "");
}

std::string DcWhat(HDC dc) {
    std::string what = "no window";
    if (HWND window = WindowFromDC(dc)) {
        wchar_t name[64] = L"";
        GetClassNameW(window, name, 64);
        what = "window of class " + nText::ToUtf8(name);
    }
    // A memory context's bitmap says whose it is; a new one's is the 1x1 default.
    const HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    if (bitmap && GetObjectType(bitmap) == OBJ_BITMAP) what += ", bitmap " + BitmapWhat(static_cast<HBITMAP>(bitmap));
    return what;
}

std::string What(HGDIOBJ handle, DWORD type) {
    switch (type) {
        case OBJ_FONT: {
            LOGFONTW font = {};
            if (!GetObjectW(handle, sizeof font, &font)) return "?";
            return Format("%s %ld weight %ld%s%s", nText::ToUtf8(font.lfFaceName).c_str(), font.lfHeight, font.lfWeight,
                          font.lfItalic ? " italic" : "", font.lfUnderline ? " underline" : "");
        }
        case OBJ_BITMAP:
            return BitmapWhat(static_cast<HBITMAP>(handle));
        case OBJ_BRUSH: {
            LOGBRUSH brush = {};
            if (!GetObjectW(handle, sizeof brush, &brush)) return "?";
            return Format("style %u colour %06lx hatch %llu", brush.lbStyle, brush.lbColor,
                          static_cast<unsigned long long>(brush.lbHatch));
        }
        case OBJ_PEN: {
            LOGPEN pen = {};
            if (!GetObjectW(handle, sizeof pen, &pen)) return "?";
            return Format("style %u width %ld colour %06lx", pen.lopnStyle, pen.lopnWidth.x, pen.lopnColor);
        }
        case OBJ_REGION: {
            RECT box = {};
            const int kind = GetRgnBox(static_cast<HRGN>(handle), &box);
            return Format("kind %d box %ld,%ld,%ld,%ld", kind, box.left, box.top, box.right, box.bottom);
        }
        case OBJ_PAL: {
            WORD entries = 0;
            GetObjectW(handle, sizeof entries, &entries);
            return Format("%u entries", entries);
        }
        case OBJ_DC:
        case OBJ_MEMDC:
            return DcWhat(static_cast<HDC>(handle));
        default:
            return {};
    }
}

std::set<HGDIOBJ> StockObjects() {
    std::set<HGDIOBJ> stock;
    for (int i = WHITE_BRUSH; i <= DC_PEN; ++i)
        if (HGDIOBJ object = GetStockObject(i)) stock.insert(object);
    return stock;
}

}  // namespace

long Objects() {
    const DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (counted != 0) return static_cast<long>(counted);
#ifdef _WIN64
    return TableCount();
#else
    // The 32-bit table is laid out otherwise; only the system's count.
    return -1;
#endif
}

tCensus Take(bool list) {
    tCensus census;
    census.mObjects = Objects();
#ifdef _WIN64
    const tHandleEntry* table = Table();
    if (table == nullptr) return census;
    census.mTyped = true;
    const std::set<HGDIOBJ> stock = StockObjects();
    const std::map<HGDIOBJ, std::string> own = nGdiOwn::Live();
    for (int i = 0; i < kTableEntries; ++i) {
        const tHandleEntry entry = table[i];
        if (entry.mType == 0) continue;
        // A handle is its entry's index with the entry's reuse count above
        // it; an entry of another process (Windows shares the table) or one
        // freed meanwhile answers no type.
        const auto handle = reinterpret_cast<HGDIOBJ>(
            static_cast<uintptr_t>(static_cast<uint32_t>(i) | (uint32_t{entry.mUnique} << 16)));
        const DWORD type = GetObjectType(handle);
        if (type == 0 && GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) != 0) continue;
        // An entry whose handle has no public type (under Wine a display
        // DC's drawing surface, one to each such DC) by the table's type.
        const std::string name = type != 0 ? TypeName(type) : Format("table-%02x", entry.mType);
        ++census.mTypes[name];
        const auto made = own.find(handle);
        if (made != own.end()) ++census.mPlugin;
        if (list) {
            tObject object;
            object.mHandle = reinterpret_cast<uintptr_t>(handle);
            object.mType = name;
            object.mStock = stock.count(handle) != 0;
            object.mWhat = type != 0 ? What(handle, type) : std::string();
            if (made != own.end()) object.mBy = made->second;
            census.mList.push_back(object);
        }
    }
#else
    (void)list;
#endif
    return census;
}

}  // namespace nGdiCount
