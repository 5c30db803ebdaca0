/*
 * Checks tDate: parsing month/day/year text, the default missing date, validity, ordering and
 * equality, and the long and short text forms. Parsing splits at the first and last "/" and reads
 * each piece as an integer that saturates at the int32 limits; two-digit years are widened. The
 * short form must read back through that parser for years from 1900 on.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/Date.h"

namespace {

struct tParseCase {
    const wchar_t* text;
    int32_t month;
    int32_t day;
    int32_t year;
};

// Prints a case's text in failure messages and replaces each non-ASCII character with "?" so a
// narrow stream can show it.
std::ostream& operator<<(std::ostream& out, const tParseCase& c) {
    std::string narrow;
    for (const wchar_t* p = c.text; *p; ++p) {
        narrow.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    }
    return out << "\"" << narrow << "\"";
}

class DateParse : public ::testing::TestWithParam<tParseCase> {};

TEST_P(DateParse, ReadsMonthDayYear) {
    const tParseCase& c = GetParam();
    // Parsed through the wstring constructor.
    const tDate date{std::wstring(c.text)};
    EXPECT_EQ(date.mMonth, c.month);
    EXPECT_EQ(date.mDay, c.day);
    EXPECT_EQ(date.mYear, c.year);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DateParse,
    ::testing::Values(
        // Two-digit years are widened around 50.
        tParseCase{L"3/14/81", 3, 14, 1981}, tParseCase{L"3/14/12", 3, 14, 2012},
        tParseCase{L"12/31/1999", 12, 31, 1999}, tParseCase{L"1/1/49", 1, 1, 2049}, tParseCase{L"1/1/50", 1, 1, 1950},
        tParseCase{L"1/1/00", 1, 1, 2000}, tParseCase{L"1/1/99", 1, 1, 1999}, tParseCase{L"1/1/1899", 1, 1, 3799},
        tParseCase{L"1/1/1900", 1, 1, 1900}, tParseCase{L"1/1/2049", 1, 1, 2049},
        // Without a "/" the default date stays.
        tParseCase{L"", 0, 1, 0}, tParseCase{L"1981", 0, 1, 0}, tParseCase{L"March 14, 1981", 0, 1, 0},
        // Each piece by the text-to-integer rule: blanks, sign, digits up to the first other character.
        tParseCase{L" 3/ 14/ 81", 3, 14, 1981}, tParseCase{L"+3/\t14/81x", 3, 14, 1981},
        tParseCase{L"03/014/0081", 3, 14, 1981}, tParseCase{L"3a/14b/1981c", 3, 14, 1981},
        tParseCase{L"-3/-14/-1", -3, -14, 1999}, tParseCase{L"x/y/z", 0, 0, 2000},
        tParseCase{L"- 3/14/1981", 0, 14, 1981},
        // First and last "/" split; the middle piece holds any other slashes.
        tParseCase{L"3/14/15/1981", 3, 14, 1981}, tParseCase{L"3/1981", 3, 0, 1981}, tParseCase{L"/", 0, 0, 2000},
        tParseCase{L"//", 0, 0, 2000},
        // Absurd numbers saturate rather than overflow.
        tParseCase{L"99999999999/1/1981", INT32_MAX, 1, 1981}, tParseCase{L"1/-99999999999/1981", 1, INT32_MIN, 1981},
        tParseCase{L"1/1/99999999999999999999", 1, 1, INT32_MAX}));

// The default tDate is 0/1/0, and IsValid rejects it for its month 0.
TEST(Date, DefaultIsMissingDate) {
    const tDate date;
    EXPECT_EQ(date.mMonth, 0);
    EXPECT_EQ(date.mDay, 1);
    EXPECT_EQ(date.mYear, 0);
    EXPECT_FALSE(date.IsValid());
    EXPECT_EQ(date.GetStringShortFormat(), L"0/1/0");
}

// IsValid only checks that the month is 1 to 12 and the day 1 to 31.
TEST(Date, Validity) {
    struct {
        tDate date;
        bool valid;
    } const cases[] = {
        {tDate(2, 31, 1981), true},  // month lengths are not checked
        {tDate(1, 1, 0), true},      // nor the year
        {tDate(12, 31, 1999), true}, {tDate(13, 1, 1981), false}, {tDate(0, 1, 1981), false},
        {tDate(1, 0, 1981), false},  {tDate(1, 32, 1981), false}, {tDate(-1, 5, 1981), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.date.IsValid(), c.valid) << c.date.GetStringShortFormat();
    }
}

// The year is compared first, so the default date, with year 0, comes before any date in 1900.
TEST(Date, ComparesYearThenMonthThenDay) {
    struct {
        tDate earlier;
        tDate later;
    } const cases[] = {
        {tDate(12, 31, 1980), tDate(1, 1, 1981)},
        {tDate(3, 14, 1981), tDate(3, 15, 1981)},
        {tDate(2, 28, 1981), tDate(3, 1, 1981)},
        {tDate(12, 31, 1981), tDate(1, 1, 1982)},
        {tDate(), tDate(1, 1, 1900)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.earlier.GetStringShortFormat() + L" vs " + c.later.GetStringShortFormat());
        EXPECT_TRUE(c.earlier < c.later);
        EXPECT_FALSE(c.later < c.earlier);
        EXPECT_TRUE(c.later > c.earlier);
        EXPECT_FALSE(c.earlier > c.later);
        EXPECT_FALSE(c.earlier == c.later);
    }
}

TEST(Date, EqualDatesAreNeitherLessNorGreater) {
    const tDate date(3, 14, 1981);
    const tDate same(3, 14, 1981);
    EXPECT_FALSE(date < same);
    EXPECT_FALSE(date > same);
    EXPECT_TRUE(date == same);
    EXPECT_FALSE(date < date);
    EXPECT_FALSE(date > date);
    EXPECT_TRUE(date == date);
}

TEST(Date, EqualityNeedsAllThreeFields) {
    const tDate date(3, 14, 1981);
    EXPECT_FALSE(date == tDate(4, 14, 1981));
    EXPECT_FALSE(date == tDate(3, 15, 1981));
    EXPECT_FALSE(date == tDate(3, 14, 1982));
}

TEST(Date, LongFormat) {
    EXPECT_EQ(tDate(3, 14, 1981).GetStringLongFormat(), L"March 14, 1981");
    EXPECT_EQ(tDate(12, 31, 1999).GetStringLongFormat(), L"December 31, 1999");
    EXPECT_EQ(tDate(1, 1, 2012).GetStringLongFormat(), L"January 1, 2012");
    const wchar_t* const names[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                    L"July",    L"August",   L"September", L"October", L"November", L"December"};
    for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(tDate(month, 5, 1990).GetStringLongFormat(), std::wstring(names[month - 1]) + L" 5, 1990");
    }
}

// A month outside 1 to 12 has no name, and then the whole long form is empty, not a partial
// string.
TEST(Date, LongFormatOfMonthOutsideTableIsEmpty) {
    for (int32_t month : {0, 13, -1, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(tDate(month, 14, 1981).GetStringLongFormat(), L"") << month;
    }
}

TEST(Date, ShortFormat) {
    EXPECT_EQ(tDate(12, 31, 1999).GetStringShortFormat(), L"12/31/1999");
    EXPECT_EQ(tDate(3, 4, 2012).GetStringShortFormat(), L"3/4/2012");
    EXPECT_EQ(tDate(-1, 0, -5).GetStringShortFormat(), L"-1/0/-5");
}

// Years from 1900 on come back unchanged because the parser does not widen them; 2/29 is used even
// in years that are not leap years, since month lengths are not checked.
TEST(Date, ShortFormatReadsBackFrom1900On) {
    for (int32_t year : {1900, 1949, 1950, 1981, 1999, 2000, 2049, 2050, 2999, 12345}) {
        for (const tDate& date : {tDate(1, 1, year), tDate(12, 31, year), tDate(2, 29, year)}) {
            EXPECT_EQ(tDate(date.GetStringShortFormat()), date) << year;
        }
    }
}

}  // namespace
