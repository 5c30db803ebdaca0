/*
 * Integer and boolean keys are built on ReadProfileValue and WriteProfileValue: reads convert the
 * stored text with ProfileTextToInt, writes format the number in decimal, and booleans are the
 * integers 1 and 0.
 */
#include "config/Profile.h"

#include <climits>
#include <cstdio>

namespace nConfig {

int ProfileTextToInt(const std::string& text) {
    std::string::size_type i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at every digit keeps the sum far inside long long however many digits follow.
        if (value > INT_MAX) value = INT_MAX;
    }
    // The sign is applied only after all digits, so "-5" and "-99999999999" both read as 0.
    if (negative) return 0;
    return static_cast<int>(value);
}

int ReadPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                          const std::string& fileName) {
    std::string value;
    if (!ReadProfileValue(section, key, value, fileName)) return defaultValue;
    return ProfileTextToInt(value);
}

bool GetPrivateProfileBool(const std::string& lpAppName, const std::string& lpKeyName, bool bDefault,
                           const std::string& lpFileName) {
    // A stored "2" or "yes" reads false even when bDefault is true.
    return ReadPrivateProfileInt(lpAppName, lpKeyName, bDefault ? 1 : 0, lpFileName) == 1;
}

int WritePrivateProfileInt(const std::string& lpAppName, const std::string& lpKeyName, int i,
                           const std::string& lpFileName) {
    char text[32];
    // 32 bytes hold any int in decimal with its sign.
    std::snprintf(text, sizeof(text), "%d", i);
    return WriteProfileValue(lpAppName, lpKeyName, text, lpFileName);
}

int WritePrivateProfileBool(const std::string& lpAppName, const std::string& lpKeyName, bool b,
                            const std::string& lpFileName) {
    return WritePrivateProfileInt(lpAppName, lpKeyName, b ? 1 : 0, lpFileName);
}

}  // namespace nConfig
