// Julian day numbers, as xBase stores dates in CDX keys and computes date arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Julian day number of a Gregorian date (1 Jan 2000 = 2451545); 0 for an invalid date.
int32_t julianFromYmd(int year, int month, int day);
// The date of a julian day number; false for 0 (the empty date).
bool ymdFromJulian(int32_t julian, int& year, int& month, int& day);
// "YYYYMMDD" <-> julian; an empty or blank text is the empty date 0, as is an invalid one.
int32_t julianFromDtos(std::string_view yyyymmdd);
std::string dtosFromJulian(int32_t julian);  // eight blanks for the empty date

}  // namespace base
