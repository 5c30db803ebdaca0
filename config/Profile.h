#pragma once
#include <string>

// Keys of INI files, read and written over the platform's profile functions
// on Windows and over cIniFile elsewhere. Paths, names and values are UTF-8.
namespace nConfig {

// The back end. ReadProfileValue says whether the file has the key (a missing
// or unreadable file, section or key all read as absent) and gives its value,
// trimmed and unquoted. WriteProfileValue returns the platform's success
// flag: non-zero when the key now holds the value. A failed write leaves the
// file as it was.
bool ReadProfileValue(const std::string& section, const std::string& key, std::string& value,
                      const std::string& fileName);
int WriteProfileValue(const std::string& section, const std::string& key, const std::string& value,
                      const std::string& fileName);

// How the text of an integer key reads: leading blanks and one '+' or '-'
// are allowed, then decimal digits up to the first other character; text
// without digits reads as 0, and so does a negative number. Numbers beyond
// the int range read as INT_MAX. Hexadecimal prefixes are not recognised
// ("0x10" is 0), so every platform reads the same text the same way.
int ProfileTextToInt(const std::string& text);

// The largest settings file the portable reader takes (settings files are a
// few kilobytes); a larger file reads as if it were missing.
constexpr long kMaxSettingsFileBytes = 16L * 1024 * 1024;

// The integer value of a key, or `defaultValue` when the file, section or key
// is missing. An empty value is text without digits and reads as 0.
int ReadPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                          const std::string& fileName);

// True only when the key reads as exactly 1; a missing key gives bDefault.
bool GetPrivateProfileBool(const std::string& lpAppName, const std::string& lpKeyName, bool bDefault,
                           const std::string& lpFileName);

// Write i in decimal, or "1"/"0". Return the platform's success flag.
int WritePrivateProfileInt(const std::string& lpAppName, const std::string& lpKeyName, int i,
                           const std::string& lpFileName);
int WritePrivateProfileBool(const std::string& lpAppName, const std::string& lpKeyName, bool b,
                            const std::string& lpFileName);

}  // namespace nConfig
