// Drives the portable INI document: parse, look up, change one key, write out
// and read again. Aborts when bytes are not kept, when the changed key does
// not read back, or when a key other than the changed one changes.
//
// Input: three length bytes (section, key, value), then the target section,
// key and value, then a second section and key to watch (lengths from the
// same bytes), and the rest is the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/IniFile.h"

namespace {

struct tReader {
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    std::string Take(size_t count) {
        if (count > mSize - mPos) count = mSize - mPos;
        std::string out(reinterpret_cast<const char*>(mData + mPos), count);
        mPos += count;
        return out;
    }
    std::string Rest() { return Take(mSize - mPos); }
};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    tReader in{data, size, 3};
    const std::string section = in.Take(data[0] % 16);
    const std::string key = in.Take(data[1] % 16);
    const std::string value = in.Take(data[2] % 32);
    const std::string otherSection = in.Take(data[0] / 16);
    const std::string otherKey = in.Take(data[1] / 16);
    const std::string document = in.Rest();

    cIniFile ini;
    ini.Parse(document);
    Check(ini.Serialize() == document);

    std::string before;
    const bool otherBefore = ini.GetValue(otherSection, otherKey, before);
    std::string ignored;
    ini.GetValue(section, key, ignored);

    const bool stored = ini.SetValue(section, key, value);
    Check(stored == (ini.IsUsable() && cIniFile::CanStore(section, key, value)));
    const std::string written = ini.Serialize();
    if (!stored) {
        Check(written == document);
        return 0;
    }

    cIniFile again;
    again.Parse(written);
    Check(again.Serialize() == written);
    std::string readBack;
    Check(again.GetValue(section, key, readBack) && readBack == value);

    const bool sameKey = cIniFile::NamesEqual(section, otherSection) && cIniFile::NamesEqual(key, otherKey);
    if (!sameKey) {
        std::string after;
        const bool otherAfter = again.GetValue(otherSection, otherKey, after);
        Check(otherAfter == otherBefore);
        if (otherBefore) Check(after == before);
    }

    // Writing the value it already holds changes nothing.
    Check(again.SetValue(section, key, value) && again.Serialize() == written);
    return 0;
}
