#include "core/Date.h"

#include <climits>

namespace {

const wchar_t* const kMonthNames[12] = {
    L"January", L"February", L"March",     L"April",   L"May",      L"June",
    L"July",    L"August",   L"September", L"October", L"November", L"December",
};

bool IsBlank(wchar_t ch) {
    return ch == L' ' || ch == L'\t' || ch == L'\n' || ch == L'\v' || ch == L'\f' || ch == L'\r';
}

// The usual text-to-integer rule: skip leading white space, an optional sign,
// then decimal digits up to the first other character; no digits give 0.
// Out-of-range values saturate instead of overflowing, since the text comes
// from the network and from the history file.
int32_t ParseInteger(const std::wstring& text, size_t begin, size_t end) {
    size_t pos = begin;
    while (pos < end && IsBlank(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < end && (text[pos] == L'+' || text[pos] == L'-')) {
        negative = text[pos] == L'-';
        ++pos;
    }
    int64_t value = 0;
    for (; pos < end && text[pos] >= L'0' && text[pos] <= L'9'; ++pos) {
        if (value <= static_cast<int64_t>(INT32_MAX) + 1) {
            value = value * 10 + (text[pos] - L'0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

tDate::tDate(const std::wstring& dateText) {
    const size_t firstSlash = dateText.find(L'/');
    if (firstSlash == std::wstring::npos) {
        return;
    }
    const size_t lastSlash = dateText.rfind(L'/');

    mMonth = ParseInteger(dateText, 0, firstSlash);
    // With a single "/" the day's piece is empty and reads as 0.
    mDay = lastSlash > firstSlash ? ParseInteger(dateText, firstSlash + 1, lastSlash) : 0;
    mYear = ParseInteger(dateText, lastSlash + 1, dateText.size());

    // The archive and older history files write two-digit years.
    if (mYear < 50) {
        mYear += 2000;
    } else if (mYear < 1900) {
        mYear += 1900;
    }
}

bool tDate::operator<(const tDate& rhs) const {
    if (mYear != rhs.mYear) {
        return mYear < rhs.mYear;
    }
    if (mMonth != rhs.mMonth) {
        return mMonth < rhs.mMonth;
    }
    return mDay < rhs.mDay;
}

bool tDate::operator>(const tDate& rhs) const { return rhs < *this; }

bool tDate::operator==(const tDate& rhs) const {
    return mMonth == rhs.mMonth && mDay == rhs.mDay && mYear == rhs.mYear;
}

bool tDate::IsValid() const { return mMonth >= 1 && mMonth <= 12 && mDay >= 1 && mDay <= 31; }

std::wstring tDate::GetStringLongFormat() const {
    // Only asked of valid dates; any other month has no name to print.
    if (mMonth < 1 || mMonth > 12) {
        return std::wstring();
    }
    return std::wstring(kMonthNames[mMonth - 1]) + L" " + std::to_wstring(mDay) + L", " + std::to_wstring(mYear);
}

std::wstring tDate::GetStringShortFormat() const {
    return std::to_wstring(mMonth) + L"/" + std::to_wstring(mDay) + L"/" + std::to_wstring(mYear);
}
