// The timer's two look-ups: the installation's public address from the maker's address-echo page, and
// whether any supplier is set up for order files over FTP (which needs the FTP-read timer).
#pragma once

#include <string>

#include "service/state.h"

namespace service {

// The failure value of the address look-up.
inline constexpr std::string_view kNoAddress = "000.000.000.000";

// The public address: the first line of the echo page's body on the web server named by
// [INTERNET] HOST; kNoAddress on any failure, and when no server is set.
std::string IPNRINFO(const ServiceState& state);

// True when table os1000 holds a record whose OS05 is "A", "S", "B" or "R".
bool TESTFTP(const ServiceState& state);

}  // namespace service
