#pragma once
#include <cstdint>
#include <string>

// A concert date: no time of day, no time zone. The default date (0, 1, 0) is
// not valid and stands for a missing date.
struct tDate {
    int32_t mMonth = 0;
    int32_t mDay = 1;
    int32_t mYear = 0;

    tDate() = default;
    tDate(int32_t month, int32_t day, int32_t year) : mMonth(month), mDay(day), mYear(year) {}
    // month/day/year; two-digit years are widened (49 -> 2049, 50 -> 1950).
    explicit tDate(const std::wstring& dateText);

    bool operator<(const tDate& rhs) const;
    bool operator>(const tDate& rhs) const;
    bool operator==(const tDate& rhs) const;

    bool IsValid() const;
    std::wstring GetStringLongFormat() const;   // March 14, 1981
    std::wstring GetStringShortFormat() const;  // 3/14/1981
};
