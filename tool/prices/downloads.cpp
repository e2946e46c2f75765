/*
 * Reaches the suppliers' records and download servers for the price-list readers. findSupplier
 * walks OS1000 in its current order, either from the top or from just after a given record, and
 * compares the trimmed OS05 code. Calling it again with the last hit's record number therefore
 * visits each record of one code. setSupplierField and setListDate move to a record and write
 * through changeLocked, whose result is dropped, so a held record keeps its old value without an
 * error. serverBase turns a setting into the base that httpGet puts before its path, and an empty
 * base makes httpGet answer unconnected without opening a connection.
 */
#include "tool/prices/downloads.h"

#include "base/ascii.h"
#include "net/tipclient_http.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/run_settings.h"
#include "tool/tool_paths.h"

namespace tool::prices {

using platform::dbf::Table;

bool findSupplier(Table& os, std::string_view code, uint32_t from) {
  if (from == 0) {
    os.goTop();
  } else {
    // gotoRecord followed by skip resumes after the record from, so the previous match is not
    // found again.
    os.gotoRecord(from);
    os.skip();
  }
  for (; !os.eof(); os.skip()) {
    if (fieldTrimmed(os, "OS05") == code) return true;
  }
  return false;
}

void setSupplierField(Table& os, uint32_t recno, std::string_view field, const platform::dbf::Value& value) {
  os.gotoRecord(recno);
  (void)changeLocked(os, {{std::string(field), value}});
}

void setListDate(Table& os, uint32_t recno, std::string_view name, const base::Date& date) {
  os.gotoRecord(recno);
  DEBBUCH(std::string(name) + " ALT " + base::dtoc(base::Date::fromJulian(os.getDate("OS12"))) + " NEU " +
          base::dtoc(date));
  setSupplierField(os, recno, "OS12", platform::dbf::Value::date(date.julian()));
}

std::string serverBase(std::string_view setting) {
  std::string host = base::trimBlanks(setting);
  while (!host.empty() && host.back() == '/') host.pop_back();
  if (host.empty()) return {};
  return host.find("://") == std::string::npos ? "http://" + host : host;
}

HttpReply httpGet(const std::string& base, const std::string& path, int connectTimeoutMs, DownloadBounds bounds,
                  const std::string& user, const std::string& password) {
  HttpReply reply;
  if (base.empty()) return reply;
  try {
    net::TIPCLIENTHTTP http(base + path, runSettings().NTEST > 1, toolPath(runSettings().CPATH));
    http.cUserAgent = "Client (MSIE 6.0)";
    if (connectTimeoutMs > 0) http.nConnTimeout = connectTimeoutMs;
    http.maxBody = bounds.maxBody;
    http.exchangeTimeoutMs = bounds.exchangeMs;
    if (!user.empty() || !password.empty()) {
      http.url.userId = user;
      http.url.password = password;
      http.UseBasicAuth();
    }
    // An error page is no price list.
    if (http.Open() && http.Get() && http.nReplyCode >= 200 && http.nReplyCode < 300) {
      const std::optional<std::string> body = http.ReadAll();
      // When ReadAll gives no body, the reply stays unconnected even after a success status.
      if (body) {
        reply.connected = true;
        reply.body = *body;
      }
    }
    http.Close();
  } catch (const std::exception&) {
    // Any exception from the client becomes the empty, unconnected reply, so callers only need to
    // check connected.
    reply = {};
  }
  return reply;
}

}  // namespace tool::prices
