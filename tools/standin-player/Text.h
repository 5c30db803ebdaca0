/*
 * Converts text between UTF-16 and either UTF-8 or the ANSI code page, and turns strings, integers
 * and booleans into JSON literals. Each conversion calls the Win32 function twice: once with no
 * buffer to get the length, then again to fill a string of exactly that size. cJsonObject builds
 * an object from the Json overloads and adds the closing brace only when Text is read, so calls to
 * Add and Raw can be chained.
 */
#pragma once
// Text conversions and JSON pieces of the stand-in player's event stream.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/common/JsonQuote.h"

namespace nText {

inline std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    // With a null buffer the call returns the byte count needed. Because the length is passed
    // explicitly, no terminator is counted. A failed conversion returns 0 and leaves the result
    // empty.
    int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

inline std::wstring FromCodePage(const std::string& text, UINT codePage) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
    return out;
}

inline std::wstring FromUtf8(const std::string& text) { return FromCodePage(text, CP_UTF8); }
inline std::wstring FromAnsi(const std::string& text) { return FromCodePage(text, CP_ACP); }

inline std::string ToAnsi(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

// A JSON string literal of UTF-8 text.
inline std::string Json(const std::string& utf8) { return nJsonQuote::Quote(utf8); }
inline std::string Json(const std::wstring& text) { return Json(ToUtf8(text)); }
// This overload is needed for string literals: without it, a char array passed through Add would
// decay to a pointer and pick the bool overload, printing true. A null pointer becomes an empty
// string.
inline std::string Json(const char* utf8) { return Json(std::string(utf8 ? utf8 : "")); }
inline std::string Json(long long value) { return std::to_string(value); }
// An int would otherwise be ambiguous between the long long and bool overloads.
inline std::string Json(int value) { return std::to_string(value); }
inline std::string Json(bool value) { return value ? "true" : "false"; }

// Builds one JSON object field by field.
class cJsonObject {
public:
    template <typename T>
    cJsonObject& Add(const char* name, const T& value) {
        return Raw(name, Json(value));
    }
    // The json text is inserted verbatim, so it must already be valid JSON, such as the number
    // main.cpp formats with %g.
    cJsonObject& Raw(const char* name, const std::string& json) {
        // The first field opens the brace and each later one starts with a comma. After two fields
        // the text is brace, field, comma, field, and Text appends the final brace.
        mText += mText.empty() ? "{" : ",";
        mText += Json(name) + ":" + json;
        return *this;
    }
    // Text leaves mText unchanged, so it can be called repeatedly. An object with no fields gives
    // {}.
    std::string Text() const { return mText.empty() ? "{}" : mText + "}"; }

private:
    std::string mText;
};

}  // namespace nText
