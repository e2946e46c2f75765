/*
 * Table-free rules of the reading sheets: month tests that isDue combines with a billing limit,
 * and builders for the greeting and each row's texts and sort key. Every function works only on
 * the values it is given and keeps no state. sortKey and customerDigits pad numbers to a fixed
 * width.
 */
#include "tool/meters/meter_rules.h"

#include <algorithm>
#include <cstdio>

#include "base/ascii.h"
#include "base/codepage.h"

namespace tool::meters {

std::string periodOf(base::Date date) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02d", date.year() % 100, date.month());
  return text;
}

bool isReadingMonth(int code, int month) {
  switch (code) {
    case 1: return month % 3 == 0;
    case 2: return month == 6 || month == 12;
    case 3: return month == 12;
    default: return true;
  }
}

bool isBillingMonth(int interval, int month) {
  switch (interval) {
    case 3: return month % 3 == 0;
    case 6: return month == 6 || month == 12;
    case 12: return month == 12;
    default: return true;
  }
}

bool isDue(const DueCheck& check, base::Date today) {
  const int month = today.month();
  if (!isReadingMonth(check.readingCode, month) || !isBillingMonth(check.billingInterval, month)) return false;
  // Without billedToEndOfMonth the limit lies the billing interval, at least one month, past this
  // month's end. Example: June 15 with interval 3 gives September 30, so billed until September 29
  // is due and until September 30 is not; with the flag the limit is June 30.
  const int ahead = check.billedToEndOfMonth ? 0 : std::max(check.billingInterval, 1);
  // The outer endOfMonth makes the limit the last day of the target month whatever day addMonths
  // lands on.
  const base::Date limit = base::endOfMonth(base::addMonths(base::endOfMonth(today), ahead));
  return limit.julian() > check.billedUntil.julian();
}

std::string salutation(std::string_view contact) {
  const std::string trimmed(base::trimBlanks(contact));
  if (trimmed.empty()) return "Sehr geehrter Vertragskunde";
  // The search is case-sensitive and Frau is tested before Herr; only the contact is converted,
  // the greeting literals are not.
  const char* greeting = trimmed.find("Frau") != std::string::npos   ? "Sehr geehrte "
                         : trimmed.find("Herr") != std::string::npos ? "Sehr geehrter "
                                                                     : "Sehr geehrte(r) ";
  return greeting + base::cp850ToCp1252(trimmed);
}

std::string deviceText(std::string_view model, std::string_view serial) {
  std::string text(model);
  text.erase(std::remove(text.begin(), text.end(), '*'), text.end());
  return std::string(base::trimBlanks(text)) + " #" + std::string(base::trimBlanks(serial));
}

std::string locationText(const Location& location) {
  // Equal customers need no address, only the detail; otherwise name and city always appear, the
  // detail only when not blank.
  if (location.locationCustomer == location.contractCustomer) return base::trimBlanks(location.detail);
  std::string text = std::string(base::trimBlanks(location.name)) + ", " + std::string(base::trimBlanks(location.city));
  const std::string detail = base::trimBlanks(location.detail);
  if (!detail.empty()) text += ", " + detail;
  return text;
}

std::vector<std::string> meterNames(const std::vector<std::string>& names, const std::vector<std::string>& ruleNames,
                                    bool secondMeterPriced, std::string_view installation) {
  // The rule names replace the meter names entirely once the first rule name is not blank; blank
  // names are skipped in either set.
  const bool pool = !ruleNames.empty() && !base::trimBlanks(ruleNames[0]).empty();
  std::vector<std::string> set;
  for (const std::string& name : pool ? ruleNames : names) {
    std::string trimmed = base::trimBlanks(name);
    if (!trimmed.empty()) set.push_back(std::move(trimmed));
  }
  if (!set.empty()) return set;
  set.push_back("Kopien");
  if (secondMeterPriced) set.push_back(installation == "0032" ? "Farbe" : "Format");
  return set;
}

std::string sortKey(double customer, std::string_view model, double device, int meter) {
  char customerText[48];
  char deviceText[48];
  // Right-aligned in ten places, customer 99 sorts before 100 and device 9 before 10, though the
  // model text between them is not padded.
  std::snprintf(customerText, sizeof customerText, "%10.0f", customer);
  std::snprintf(deviceText, sizeof deviceText, "%10.0f", device);
  return customerText + std::string(model) + deviceText + std::to_string(meter);
}

std::string customerDigits(double customer) {
  char text[48];
  std::snprintf(text, sizeof text, "%07.0f", customer);
  return text;
}

std::string meterText(int meter, std::string_view name) {
  return "Z" + std::to_string(meter) + " " + std::string(name);
}

}  // namespace tool::meters
