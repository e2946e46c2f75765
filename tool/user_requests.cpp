#include "tool/user_requests.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/xbase_number.h"
#include "common/request_marker.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tool/exchange/exchange.h"
#include "tool/logs.h"
#include "tool/lookups/lookups.h"
#include "tool/memo_lines.h"
#include "tool/meters/meters.h"
#include "tool/notices.h"
#include "tool/partners/partners.h"
#include "tool/portal/portal.h"
#include "tool/prices/prices.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/shops/shops.h"
#include "tool/tool_paths.h"

namespace tool {

namespace {

const char* const kNotDone = "Ihr Auftrag wurde nicht ausgefuehrt!";
const char* const kShopChecked =
    "Auftr\x84ge Shop wurde gepr\x81"
    "ft.";

std::string shopRequest() {
  std::string notice = "Fehler Stammdaten Shop!";
  if (GETINI("VSHOP", "SCAN", 0) > 0) {
    notice = kShopChecked;
    shops::VSHOP();
  }
  if (GETINI("ALKASHOP", "SCAN", 0) > 0) {
    notice = kShopChecked;
    shops::ASHOP();
  }
  return notice;
}

}  // namespace

std::string runRequest(const std::vector<std::string>& lines) {
  const size_t count = lines.size();
  const std::string code = count > 0 ? lines[0] : std::string();
  auto is = [&](std::string_view c, size_t needs) { return count > 0 && code.starts_with(c) && count >= needs; };
  if (is("01", 3)) {
    return portal::PLZ2CODE(lines) ? "Password Kunde " + lines[1] + " wurde auf PLZ gesetzt."
                                   : "Password Kunde " + lines[1] + " wurde nicht auf PLZ gesetzt.";
  }
  if (is("02", 1)) {
    return lookups::UPSINFO() ? "UPS Sendungsverfolgung wurde ausgefuehrt."
                              : "UPS Sendungsverfolgung wurde nicht ausgefuehrt.";
  }
  if (is("03", 1)) return "Error ALKA Lieferstatus!";
  if (is("04", 2)) {
    return portal::TS2WEB(lines[1]) ? "Technikdaten wurden im Internet aktualisiert."
                                    : "Technikdaten wurden nicht aktualisiert.";
  }
  if (is("05", 1)) {
    return prices::PREISLISTEN(true) ? "Artikelpreise wurde aktualisiert!" : "Artikelpreise wurde nicht aktualisiert!.";
  }
  if (is("06", 2)) {
    exchange::DIR2FTP(lines[1]);
    return {};
  }
  if (is("07", 2)) {
    return meters::XLSTEST(base::val(lines[1])) ? "Email Vertragsabrechnung wurde versendet."
                                                : "Email Vertragsabrechnung wurde nicht versendet.";
  }
  if (is("08", 2)) {
    partners::KUNDENEW(lines[1]);
    return {};
  }
  if (is("09", 2)) {
    partners::DMSINFO(lines[1]);
    return {};
  }
  if (is("10", 1)) {
    portal::MYSQLAKT(true);
    return {};
  }
  if (is("11", 1)) {
    portal::SQLINFO();
    return {};
  }
  if (is("24", 1)) return shopRequest();
  return kNotDone;
}

namespace {

// A request that cannot be deleted is not run, or it would run again on every pass: its user is told
// once (the marker beside it says so), and the result log says why. Where not even the marker can be
// written, the trace tells it at each run and the user is not told again and again.
void refuseUndeletable(const std::string& path, const std::string& user, int error) {
  if (!common::markRequest(path)) {
    DEBBUCH("ERROR FILE " + path);
    return;
  }
  LOGBUCH("ERROR FILE " + path + " DELETE: " + std::strerror(error) + " - Auftrag von User " + user +
          " nicht ausgefuehrt");
  DEBBUCH("User " + user + " " + kNotDone);
  appendNotice(user, kNotDone);
}

}  // namespace

bool SCANJOB() {
  const std::string folder = toolPath(runSettings().CPATH + "/TMP");
  for (const std::string& name : platform::path::listFiles(folder, "*.JOB")) {
    const std::string path = folder + "/" + name;
    if (common::requestMarked(path)) continue;  // its user was told; left for the administrator
    const std::string user = name.substr(0, 3);
    DEBBUCH("Job User " + user);
    const std::string content = platform::file::readAll(path).value_or(std::string());
    // Deleted before it runs, so that a request whose job ends the process is not repeated.
    if (!platform::file::removeFile(path)) {
      refuseUndeletable(path, user, errno);
      continue;
    }
    const std::string notice = runRequest(memoLines(content));
    DEBBUCH("User " + user + " " + notice);
    if (!notice.empty()) appendNotice(user, notice);
  }
  return true;
}

}  // namespace tool
