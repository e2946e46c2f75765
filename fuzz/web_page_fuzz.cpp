// Any bytes as a page of a lookup host: read as a parcel-tracking page, a currency page and the price
// download page; never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/clock/clock.h"
#include "tool/lookups/lookups.h"
#include "tool/prices/prices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  (void)tool::lookups::trackingFromPage(page);
  platform::clock::DateTime now;
  now.year = 2026;
  now.month = 5;
  now.day = 4;
  now.hour = 9;
  (void)tool::lookups::rateFromPage(page, now);
  (void)tool::prices::scanSpicersPage(page);
  return 0;
}
