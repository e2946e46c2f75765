/*
 * Looks up two things for the service. The first is the installation's public address: it reads
 * the first line of a page on the web server set in [INTERNET] HOST, with limits on time and on
 * reply size. The second is whether table os1000 has a record whose OS05 is A, S, B or R. Every
 * failure, including a thrown exception, gives kNoAddress or false.
 */
#include "service/address_check.h"

#include <cstdint>

#include "base/ascii.h"
#include "net/tipclient_http.h"
#include "service/error.h"
#include "service/settings.h"
#include "service/tables.h"

namespace service {
namespace {

// Twenty seconds to connect, and up to sixty seconds for the whole exchange.
constexpr int kConnectTimeoutMs = 20000;
// The answer is one line with an address; the check must not hold the service's thread.
constexpr std::uint64_t kMaxAnswer = 64 * 1024;
constexpr int kExchangeMs = 60000;

}  // namespace

std::string IPNRINFO(const ServiceState& state) {
  CallFrame frame("IPNRINFO");
  const std::string host = GETINI(state, "INTERNET", "HOST", "");
  if (host.empty()) {
    return std::string(kNoAddress);
  }
  try {
    net::TIPCLIENTHTTP http("http://" + host + "/ip-adresse.php");
    http.cUserAgent = "Client (MSIE 6.0)";
    http.nConnTimeout = kConnectTimeoutMs;
    http.connectionClose = true;
    http.maxBody = kMaxAnswer;
    http.exchangeTimeoutMs = kExchangeMs;
    // An error page is no address.
    if (!http.Open() || !http.Get() || http.nReplyCode != 200) {
      http.Close();
      return std::string(kNoAddress);
    }
    const std::optional<std::string> body = http.ReadAll();
    http.Close();
    if (!body || body->empty()) {
      return std::string(kNoAddress);
    }
    const std::size_t end = body->find("\r\n");
    return end == std::string::npos ? *body : body->substr(0, end);
  } catch (const std::exception&) {
    return std::string(kNoAddress);
  }
}

bool TESTFTP(const ServiceState& state) {
  CallFrame frame("TESTFTP");
  TableScope os(state, "os1000");
  if (!os.open()) {
    return false;
  }
  platform::dbf::Table& table = os.table();
  // A table without an OS05 column gives false before any record is read.
  if (table.fieldIndex("OS05") < 0) {
    return false;
  }
  // Records are scanned from the top and the scan stops at the first match, so an empty table
  // gives false.
  for (table.goTop(); !table.eof(); table.skip()) {
    // Trimming lets a blank-padded value such as "A " match.
    const std::string kind = base::trimBlanks(table.getString("OS05"));
    if (kind == "A" || kind == "S" || kind == "B" || kind == "R") {
      return true;
    }
  }
  return false;
}

}  // namespace service
