// The rules of the reading sheets that need no table: which months a contract is read and billed in,
// when a device is due, the salutation and the texts and sort key of a sheet row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/xbase_number.h"

namespace tool::meters {

// The period "yymm" of a date.
std::string periodOf(base::Date date);

// Readings are asked for in this month under the reading interval code.
bool isReadingMonth(int code, int month);
// The contract is billed in this month under the billing interval in months (0 counts as 1).
bool isBillingMonth(int interval, int month);

struct DueCheck {
  int readingCode = 0;
  int billingInterval = 0;
  bool billedToEndOfMonth = false;  // TV49 "J"
  base::Date billedUntil;           // TV29
};
bool isDue(const DueCheck& check, base::Date today);

// "Sehr geehrter Vertragskunde", or the greeting that suits the contact (code page 850 in, the
// Windows code page out).
std::string salutation(std::string_view contact);

// The model without "*", trimmed, " #", the trimmed serial number.
std::string deviceText(std::string_view model, std::string_view serial);

struct Location {
  double locationCustomer = 0;  // TS07
  double contractCustomer = 0;  // TS08
  std::string name;             // TS09
  std::string city;             // TS11
  std::string detail;           // TS15
};
std::string locationText(const Location& location);

// The meter names of a model (the pool rule names when it has rules, else its meter names), those
// that are set in their order; without any, "Kopien" and, for a second priced meter, "Farbe" (for
// installation 0032) or "Format".
std::vector<std::string> meterNames(const std::vector<std::string>& names, const std::vector<std::string>& ruleNames,
                                    bool secondMeterPriced, std::string_view installation);

std::string sortKey(double customer, std::string_view model, double device, int meter);

// "1234" for 1234, rounded as STR rounds.
using base::wholeNumber;
// The customer number as seven digits with leading zeros.
std::string customerDigits(double customer);

// "Z<n> <name>".
std::string meterText(int meter, std::string_view name);

}  // namespace tool::meters
