// Parcel tracking: the carrier's tracking page asked for each open shipment of WS1000.
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/date.h"
#include "platform/clock/clock.h"
#include "platform/inet/form_encode.h"
#include "tool/logs.h"
#include "tool/lookups/lookups.h"
#include "tool/lookups/web_page.h"
#include "tool/office_table.h"
#include "tool/portal/portal_tables.h"
#include "tool/settings_file.h"

namespace tool::lookups {

namespace {

using platform::dbf::Table;
using tool::put;

constexpr std::string_view kTrackingPath = "/WebTracking/processInputRequest";
constexpr int kDaysWithoutNews = 7;

// The text after the first marker ` <word> = "`; nothing when the page lacks it.
std::optional<std::string_view> afterMarker(std::string_view page, std::string_view word) {
  const std::string marker = " " + std::string(word) + " = \"";
  const size_t at = page.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return page.substr(at + marker.size());
}

std::string take(std::string_view page, std::string_view word, size_t count) {
  const auto rest = afterMarker(page, word);
  return rest ? std::string(rest->substr(0, count)) : std::string();
}

// At most count characters after the marker, ending before the first of the stop characters.
std::string takeUntil(std::string_view page, std::string_view word, size_t count, std::string_view stops) {
  std::string text = take(page, word, count);
  const size_t end = text.find_first_of(stops);
  if (end != std::string::npos) text.resize(end);
  return text;
}

std::string trackingUrl(std::string_view number) {
  const std::string base = hostUrl(GETINI("UPS", "HOST"));
  if (base.empty()) return {};
  // The number comes from the office's table: encoded, it can only ever be the query's last value.
  return base + std::string(kTrackingPath) +
         "?sort_by=status&tracknums_displayed=1&TypeOfInquiryNumber=T&loc=de_DE&InquiryNumber1=" +
         platform::inet::urlEncode(number) + "&track.x=0&track.y=0";
}

struct Change {
  uint32_t record;
  int status;
};

// Stores what the page said into the locked record; the new status, if any.
std::optional<int> storeResult(Table& ws, const TrackingResult& r) {
  const std::string shipped = base::dtoc(tool::fieldDate(ws, "WS03")) + " 00:00";
  if (r.status == 4) {
    put(ws, "WS13", r.second.empty() ? shipped : r.second + " 00:00");
    put(ws, "WS14", r.date + " 00:00");
    put(ws, "WS15", r.place);
    return 4;
  }
  if (r.status == 5) {
    if (tool::fieldTrimmed(ws, "WS13").empty()) put(ws, "WS13", shipped);
    put(ws, "WS14", r.date + " " + r.second);
    put(ws, "WS15", r.place);
    return 5;
  }
  const base::Date made = tool::fieldDate(ws, "WS01");
  if (base::daysBetween(today(), made) > kDaysWithoutNews) {
    put(ws, "WS15", "XML IMPORT ERROR");
    return 2;
  }
  return std::nullopt;
}

bool needsLock(Table& ws, const TrackingResult& r) {
  if (r.status == 4 || r.status == 5) return true;
  return base::daysBetween(today(), tool::fieldDate(ws, "WS01")) > kDaysWithoutNews;
}

}  // namespace

TrackingResult trackingFromPage(std::string_view page) {
  TrackingResult r;
  if (page.find("status = \"Zugestellt\"") != std::string_view::npos) {
    r.status = 5;
    r.date = take(page, "date", 10);
    r.second = take(page, "time", 5);
    // A one-digit hour: "9:05\"" is 09:05.
    if (r.second.size() == 5 && r.second[4] == '"') r.second = "0" + r.second.substr(0, 4);
    r.place = takeUntil(page, "signBy", 20, "\"");
  } else if (page.find("status = \"Unterwegs\"") != std::string_view::npos) {
    r.status = 4;
    r.date = take(page, "date", 10);
    r.second = take(page, "pickupDate", 10);
    // The town ends at its comma, or at the value's closing quote when it has none.
    r.place = takeUntil(page, "city", 20, ",\"");
  }
  return r;
}

TrackingResult UPS_TEST(std::string_view trackingNumber) {
  TrackingResult r;
  const std::string url = trackingUrl(trackingNumber);
  const std::optional<WebPage> page = fetchPage(url, std::string_view(url));
  if (!page) {
    r.failed = true;
    return r;
  }
  return trackingFromPage(page->body);
}

bool UPSINFO() {
  CallerArea caller;
  bool failed = false;
  {
    OfficeTable ws("WS1000");
    if (!ws.ok()) {
      LOGBUCH("Fehler Abfrage UPS-Sendungsauskunft");
      return false;
    }
    std::vector<Change> changes;
    ws->setFilter([](Table& t) {
      const double status = tool::fieldNumber(t, "WS12");
      return status == 3 || status == 4;
    });
    for (ws->goTop(); !ws->eof(); ws->skip()) {
      const std::string number = tool::fieldTrimmed(*ws, "WS11");
      TrackingResult r;
      if (!number.empty()) {
        DEBBUCH("UPS Sendungsverfolgung " + number);
        r = UPS_TEST(number);
        if (r.failed) failed = true;
        DEBBUCH("UPS-Id " + number + " TYP " + std::to_string(r.status));
      }
      if (!needsLock(*ws, r) || !ws->rlock()) continue;
      if (const std::optional<int> status = storeResult(*ws, r)) changes.push_back({ws->recno(), *status});
      ws->unlock();
    }
    // The status changes only now, so that the selection by status is not disturbed while it is walked.
    ws->clearFilter();
    for (const Change& c : changes) {
      ws->gotoRecord(c.record);
      if (!ws->rlock()) continue;
      put(*ws, "WS12", static_cast<double>(c.status));
      ws->unlock();
    }
  }
  LOGBUCH(failed ? "Fehler Abfrage UPS-Sendungsauskunft" : "UPS Sendungsauskunft ausgef\x81hrt");
  return !failed;
}

}  // namespace tool::lookups
