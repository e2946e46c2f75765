/*
 * Builds ODBC connection strings attribute by attribute, keeping a sent text and a log text in
 * step. Each value goes through connectionValue. Secret values show as *** in the log and are
 * collected plain and braced for masking diagnostics. sqlServer splits a host setting into a
 * server and an optional port.
 */
#include "platform/inet/url.h"
#include "platform/odbc/odbc.h"

namespace platform::odbc {

std::string connectionValue(std::string_view value) {
  // Examples: "a;b" becomes "{a;b}", "a}b" becomes "{a}}b}", and " x" is braced because of its
  // leading blank.
  const bool braces = value.find_first_of(";{}") != std::string_view::npos ||
                      (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!braces) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    if (c == '}') out += '}';
    out += c;
  }
  return out + "}";
}

ConnectionString::ConnectionString(std::string_view driver) {
  std::string braced = connectionValue(driver);
  // The driver is braced even when connectionValue left it bare, so "SQL Server" gives
  // "Driver={SQL Server};".
  if (braced.empty() || braced.front() != '{') braced = "{" + braced + "}";
  text_ = "Driver=" + braced + ";";
  log_ = text_;
}

ConnectionString& ConnectionString::set(Fragment key, std::string_view value) {
  const std::string attribute = std::string(key.text()) + "=" + connectionValue(value) + ";";
  text_ += attribute;
  log_ += attribute;
  return *this;
}

ConnectionString& ConnectionString::secret(Fragment key, std::string_view value) {
  const std::string escaped = connectionValue(value);
  text_ += std::string(key.text()) + "=" + escaped + ";";
  log_ += std::string(key.text()) + "=***;";
  if (!value.empty()) secrets_.emplace_back(value);
  // The braced form is added only when it differs, since a diagnostic may echo either form.
  if (escaped != value) secrets_.push_back(escaped);
  return *this;
}

ConnectionString sqlServer(std::string_view hostSetting, std::string_view database, std::string_view user,
                           std::string_view password) {
  const platform::inet::Url host = platform::inet::Url::parse(hostSetting);
  ConnectionString c("SQL Server");
  c.set("Server", host.cServer);
  // A Port attribute is written only when the parsed port is positive.
  if (host.nPort > 0) c.set("Port", std::to_string(host.nPort));
  return c.set("Database", database).set("Uid", user).secret("Pwd", password);
}

}  // namespace platform::odbc
