// The euro to US dollar rate of a currency page, stored once a day in WE1000.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "common/clock_date.h"
#include "platform/clock/clock.h"
#include "tool/logs.h"
#include "tool/lookups/lookups.h"
#include "tool/lookups/web_page.h"
#include "tool/office_table.h"
#include "tool/portal/portal_tables.h"
#include "tool/settings_file.h"

namespace tool::lookups {

namespace {

constexpr std::string_view kRateMarker = "span class=\"info\"";
// From the marker's start to just behind its closing bracket.
constexpr size_t kValueOffset = 18;
// The substr calls clamp at the page's end, so a marker near the end gives a shorter or empty
// value rather than an exception.
constexpr size_t kValueLength = 50;

// The hour of the rate on the page, 0 when there is none or it is no hour.
int hourOf(std::string_view text) {
  const int hour = base::valInt(text);
  return hour >= 0 && hour <= 23 ? hour : 0;
}

}  // namespace

std::optional<RatePage> rateFromPage(std::string_view page, const platform::clock::DateTime& now) {
  const size_t at = page.find(kRateMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view value = page.substr(std::min(page.size(), at + kValueOffset), kValueLength);
  RatePage r;
  // The first ten characters are the date; when ctod cannot read them, today's date in dtoc form
  // is used ("10.06.26" on 2026-06-10).
  r.date = std::string(value.substr(0, 10));
  if (base::ctod(r.date).empty()) r.date = base::dtoc(common::dateOf(now));
  char hour[16];
  // Characters 11 to 13 hold the hour: "14:" gives 14, i.e. "14:00:00", and " 9 " gives
  // "09:00:00"; an unreadable hour, or hour 0, yields "00:00:00", which is replaced by the current
  // time.
  std::snprintf(hour, sizeof hour, "%02d:00:00", hourOf(value.substr(std::min<size_t>(value.size(), 11), 3)));
  r.time = hour;
  if (r.time == "00:00:00") r.time = common::timeText(now);
  const size_t equals = value.find('=');
  const size_t usd = value.find("USD");
  // The rate is only what lies between '=' and a later "USD", with commas made points: " 1,0834 "
  // becomes "1.0834"; otherwise rate stays empty.
  if (equals != std::string_view::npos && usd != std::string_view::npos && usd > equals) {
    std::string rate(value.substr(equals + 1, usd - equals - 1));
    for (char& c : rate) {
      if (c == ',') c = '.';
    }
    r.rate = base::trimBlanks(rate);
  }
  return r;
}

void USDKURS() {
  const platform::clock::DateTime now = platform::clock::processClock().now();
  const std::string base = hostUrl(GETINI("KURS", "HOST"));
  // With no host, the empty URL is passed as is and no path is appended.
  const std::optional<WebPage> page = fetchPage(base.empty() ? base : base + "/content/home/");
  const std::optional<RatePage> found = page ? rateFromPage(page->body, now) : std::nullopt;
  const double rate = found ? base::val(found->rate) : 0;
  // The negated test also rejects NaN, so a zero, negative or unreadable rate logs the failure
  // line and stores nothing.
  if (!(rate > 0)) {
    LOGBUCH("Fehler Abfrage USD-Kurs");
    return;
  }
  const base::Date today = common::dateOf(now);
  CallerArea caller;
  OfficeTable we("WE1000", {"WE1001"}, 1);
  if (!we.ok()) {
    LOGBUCH("Fehler Abfrage USD-Kurs");
    return;
  }
  // Only when no row for today's date exists under WE1001 is one appended, so a second run on the
  // same day writes nothing but still logs the rate.
  if (!tool::seekExact(*we, platform::dbf::Value::date(today.julian()))) {
    if (!we.appendBlank()) {
      LOGBUCH("Fehler Abfrage USD-Kurs");
      return;
    }
    // page is set here, because a positive rate needs found, and found needs page.
    tool::put(*we, "WE00", page->serverAddress);
    tool::put(*we, "WE01", base::ctod(found->date));
    tool::put(*we, "WE02", found->time);
    tool::put(*we, "WE03", today);
    tool::put(*we, "WE04", today);
    tool::put(*we, "WE05", rate);
    we->unlock();
  }
  we.close();
  // Logged whether or not a row was written today.
  LOGBUCH("USD-Kurs " + found->date + " " + found->time + " " + found->rate);
}

}  // namespace tool::lookups
