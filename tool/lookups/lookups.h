// The partner lookups of the tool: parcel tracking, the currency rate and the market-research upload.
//
//   UPSINFO   job "005" and request "02": open shipments of WS1000 asked at the carrier's tracking page
//             ([UPS] HOST), their dates, signer or town and new status stored
//   UPS_TEST  one tracking number asked at the tracking page
//   USDKURS   job "004": the euro to US dollar rate of the currency page ([KURS] HOST), once a day in
//             WE1000
//   GFKINFO   job "007": last month's sales per article as three text files zipped and sent by FTP to
//             the market-research firm ([GFK])
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"

namespace tool::lookups {

// --- parcel tracking ---
struct TrackingResult {
  std::string date;     // 10 characters
  std::string second;   // status 5: delivery time hh:mm; status 4: pickup date
  std::string place;    // status 5: signer; status 4: town
  int status = 3;       // 3 no usable answer, 4 on the way, 5 delivered
  bool failed = false;  // the page could not be asked
};

bool UPSINFO();
TrackingResult UPS_TEST(std::string_view trackingNumber);
// What a tracking page says (status, dates, signer or town); failed stays false.
TrackingResult trackingFromPage(std::string_view page);

// --- currency rate ---
struct RatePage {
  std::string date;  // as the page gives it, or today (dd.mm.yy) when that is no date
  std::string time;  // hh:00:00 from the page, or the current time
  std::string rate;  // with a decimal point, trimmed
};

void USDKURS();
// The rate of a currency page; nothing without its "span class=\"info\"" marker.
std::optional<RatePage> rateFromPage(std::string_view page, const platform::clock::DateTime& now);

// --- statistics upload ---
bool GFKINFO();

}  // namespace tool::lookups
