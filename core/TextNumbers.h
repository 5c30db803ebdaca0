#pragma once
#include <cstdint>
#include <string>

// The usual text-to-number readings of archive and history texts: leading
// white space, an optional sign, then digits up to the first other character;
// 0 when there are none. Values that do not fit saturate instead of wrapping.
namespace nTextNumbers {

int32_t ParseLeadingInt(const std::wstring& text);
int64_t ParseLeadingInt64(const std::wstring& text);
// The longest leading decimal number (sign, digits, "." and a fraction, an
// exponent), with "." as the point whatever the process locale; 0 when the
// text does not start with one. Beyond a double's range it is the largest
// double of that sign.
double ParseLeadingDecimal(const std::wstring& text);

}  // namespace nTextNumbers
