#include "GdiCount.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>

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

long TableCount() {
    // The environment block's address from ntdll, asked by name: the program
    // links no import library of it.
    using tQuery = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<tQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic = {};
    if (query == nullptr || query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0 ||
        basic.PebBaseAddress == nullptr)
        return -1;
    const char* peb = reinterpret_cast<const char*>(basic.PebBaseAddress);
    const tHandleEntry* table = *reinterpret_cast<const tHandleEntry* const*>(peb + kTableOffset);
    if (table == nullptr) return -1;
    long count = 0;
    for (int i = 0; i < kTableEntries; ++i)
        if (table[i].mType != 0) ++count;
    return count;
}
#endif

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

}  // namespace nGdiCount
