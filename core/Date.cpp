#include "core/Date.h"

#include "core/TextNumbers.h"

namespace {

const wchar_t* const kMonthNames[12] = {
    L"January", L"February", L"March",     L"April",   L"May",      L"June",
    L"July",    L"August",   L"September", L"October", L"November", L"December",
};

// One piece of the text, read by the usual text-to-integer rule (values out
// of range saturate: the text comes from the network and the history file).
int32_t ParseInteger(const std::wstring& text, size_t begin, size_t end) {
    return nTextNumbers::ParseLeadingInt(text.substr(begin, end - begin));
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
