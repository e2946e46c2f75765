// Number forms of the PDF file: integers, "two decimals" (positions, sizes, the media box) and the plain
// decimal form of other values (at most four decimals, no trailing zeros). Written without leading
// blanks; a value that is not finite is written as 0 so that a bad input never breaks the file.
#pragma once

#include <string>

namespace output::pdf {

void appendInt(std::string& out, long long value);
void appendFixed2(std::string& out, double value);
void appendNumber(std::string& out, double value);

std::string fixed2(double value);
std::string plainNumber(double value);

// Rounded to two decimals, as the unit conversions answer: ROUND(value, 2), the rounding of every
// stored value; a value that is not finite is 0.
double round2(double value);

}  // namespace output::pdf
