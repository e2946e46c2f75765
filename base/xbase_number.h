// Numbers read from and written as text the xBase way, for every text that comes from settings,
// tables, job files and peers: VAL reads the leading number, STR rounding writes whole numbers.
// One reading and one rounding, so that the same text gives the same number everywhere.
#pragma once

#include <string>
#include <string_view>

namespace base {

struct LeadingNumber {
  double value = 0;  // always finite
  int decimals = 0;  // digits after the decimal point
};

// xBase VAL: after leading blanks and tabs, an optional sign, digits and one decimal point; it stops
// at the first other character. No exponent, no hexadecimal, no "inf" or "nan": "1e3" is 1, "0x1A"
// is 0, ".5" is 0.5, a text without digits is 0. Too many digits for a double give the largest one.
LeadingNumber leadingNumber(std::string_view text);
inline double val(std::string_view text) { return leadingNumber(text).value; }

// A number cut to its whole part and held within int (long): NaN is 0, beyond the range the nearest end.
int clampToInt(double value);
long clampToLong(double value);
// val() where the result feeds an int.
inline int valInt(std::string_view text) { return clampToInt(val(text)); }

// The number rounded half away from zero at `decimals` places (0 or more) on its value as written,
// so that 1.005 rounds to 1.01 and 2.5 to 3; never "-0". "" for a number that is not finite. "As
// written" is its 15 significant digits where they reach the rounding place (a sum or product's
// binary noise does not count), else its shortest round-trip text, so that every digit a wide field
// holds is kept: 12345678901234.125 at two places is 12345678901234.13.
std::string fixedText(double number, int decimals);
// ROUND: the number rounded half away from zero at `decimals` places, on the value as written as for
// fixedText, so that 1.005 gives 1.01, 2.675 gives 2.68 and -0.005 gives -0.01. Negative
// decimals round to tens, hundreds ... (1250 at -2 gives 1300). The one rounding of money and of every
// value stored with decimals; a number that is not finite comes back unchanged.
double xbaseRound(double number, int decimals);
// A whole number as STR writes it, without blanks: 2.5 is "3", -2.5 is "-3", -0.4 is "0".
// A number that is not finite is "0".
std::string wholeNumber(double number);
// wholeNumber right-aligned in width characters (blanks before it), as STR(n, width) writes the
// counters and keys of the tables and the log lines; a longer number is kept whole, not cut.
std::string rightAligned(double number, int width);

}  // namespace base
