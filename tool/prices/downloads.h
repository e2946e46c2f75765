// How the price-list readers reach their suppliers: the supplier records of OS1000 and the two HTTP
// download servers, whose addresses are settings of the installation ([PREISE] RINGHOST for the
// cooperative, [PREISE] SPICHOST for the wholesaler; "host", "host:port" or a full "https://..." base).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"
#include "net/tipclient_http.h"
#include "platform/dbf/table.h"

namespace tool::prices {

// Goes to the first OS1000 record of the supplier code ("B", "A", "S") from record from on (0: the
// first record); false when there is none.
bool findSupplier(platform::dbf::Table& os, std::string_view code, uint32_t from = 0);

// Sets a date or text field of the supplier record (recno) under its lock; skipped when it is held.
void setSupplierField(platform::dbf::Table& os, uint32_t recno, std::string_view field,
                      const platform::dbf::Value& value);

// Logs "<name> ALT <old list date> NEU <date>" and sets the supplier record's list date (OS12).
void setListDate(platform::dbf::Table& os, uint32_t recno, std::string_view name, const base::Date& date);

// The base address of a download server's setting ("http://host:port"), "" when it is not set.
std::string serverBase(std::string_view setting);

// What one download may bring and how long it may take: a page of the server (a link, a state), or
// a price-list archive, which a slow line needs its time for.
struct DownloadBounds {
  std::uint64_t maxBody;
  int exchangeMs;
};
inline constexpr DownloadBounds kPageBounds{net::kPageMaxBody, net::kPageExchangeMs};
inline constexpr DownloadBounds kPriceListBounds{std::uint64_t{256} << 20, 30 * 60 * 1000};

struct HttpReply {
  bool connected = false;  // the server answered the request with success
  std::string body;
};
// GET of base + path with the user agent of the price lists. A connection time-out of 0 keeps the
// client's default. With a user the request carries Basic authorisation. A reply beyond the bounds
// is no reply (connected false, no body).
HttpReply httpGet(const std::string& base, const std::string& path, int connectTimeoutMs, DownloadBounds bounds,
                  const std::string& user = {}, const std::string& password = {});

}  // namespace tool::prices
