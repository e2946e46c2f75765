// How the price-list readers reach their suppliers: the supplier records of OS1000 and the two HTTP
// download servers, whose addresses are settings of the installation ([PREISE] RINGHOST for the
// cooperative, [PREISE] SPICHOST for the wholesaler; "host", "host:port" or a full "https://..." base).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/date.h"
#include "platform/dbf/table.h"

namespace tool::prices {

// Goes to the first OS1000 record of the supplier code ("B", "A", "S") from record from on (0: the
// first record); false when there is none.
bool findSupplier(platform::dbf::Table& os, std::string_view code, uint32_t from = 0);

// Sets a date or text field of the supplier record (recno) under its lock; skipped when it is held.
void setSupplierField(platform::dbf::Table& os, uint32_t recno, std::string_view field,
                      const platform::dbf::Value& value);

// Logs "<name> ALT <old list date> NEU <date>" and sets the supplier record's list date (OS12).
void setListDate(platform::dbf::Table& os, uint32_t recno, std::string_view name, const common::Date& date);

// The base address of a download server's setting ("http://host:port"), "" when it is not set.
std::string serverBase(std::string_view setting);

struct HttpReply {
  bool connected = false;  // the server answered the request with success
  std::string body;
};
// GET of base + path with the user agent of the price lists. A connection time-out of 0 keeps the
// client's default. With a user the request carries Basic authorisation.
HttpReply httpGet(const std::string& base, const std::string& path, int connectTimeoutMs, const std::string& user = {},
                  const std::string& password = {});

}  // namespace tool::prices
