// RINGAKT: the BUERORING price list, a zip archive over HTTP holding one comma-separated article
// line per line.
#include "base/codepage.h"
#include "base/xbase_number.h"
#include "common/clock_date.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "platform/zip/zip.h"
#include "tool/convert.h"
#include "tool/logs.h"
#include "tool/prices/downloads.h"
#include "tool/prices/import_table.h"
#include "tool/prices/price_lines.h"
#include "tool/prices/price_tables.h"
#include "tool/prices/prices.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/supply/supply_files.h"
#include "tool/tool_paths.h"

namespace tool::prices {

using platform::dbf::Table;

namespace {

// 20 seconds for the whole archive download.
constexpr int kTimeoutMs = 20000;

// One article line into the import table and the price record; false for a line that is no article.
bool readLine(ImportTable& im, const std::string& raw, double creditor, PriceRecord& r) {
  const std::vector<std::string> f = ringFields(raw);
  // A line of 10 or fewer fields, such as "kaputt,zeile" with 2, is not imported; the test finds
  // it logged as "ERROR kaputt,zeile".
  if (f.size() <= 10) return false;
  Table& t = *im;
  // The price record takes its prices from the import table: one too wide for its field would come
  // back blank, as a price of 0, so the line is left out.
  const bool tiers = f.size() > 22;
  if (!fitsField(t, "IM05", base::val(f[8]), f[0]) || !fitsField(t, "IM06", base::val(f[9]), f[0]) ||
      (tiers && (!fitsField(t, "IM10", base::val(f[19]), f[0]) || !fitsField(t, "IM11", base::val(f[20]), f[0]) ||
                 !fitsField(t, "IM12", base::val(f[21]), f[0]) || !fitsField(t, "IM13", base::val(f[22]), f[0])))) {
    return false;
  }
  im.append();
  put(t, "IM00", f[0]);
  put(t, "IM07", f[1]);
  // A first text longer than 30 characters is joined to the second with no space and split anew by
  // twoLines, as in the test's "Toner schwarz fuer" / "Laserdrucker XL2000 Seiten".
  if (f[3].size() > 30) {
    const auto [first, second] = twoLines(f[3] + f[4]);
    put(t, "IM01", first);
    put(t, "IM02", second);
  } else {
    put(t, "IM01", f[3]);
    put(t, "IM02", f[4]);
  }
  put(t, "IM03", base::val(f[6]));
  put(t, "IM04", f[7]);
  put(t, "IM05", base::val(f[8]));
  put(t, "IM06", base::val(f[9]));
  if (tiers) {
    put(t, "IM10", base::val(f[19]));
    put(t, "IM11", base::val(f[20]));
    put(t, "IM12", base::val(f[21]));
    put(t, "IM13", base::val(f[22]));
    // This list has no third tier, so its limit and price are set to 0.
    put(t, "IM14", 0);
    put(t, "IM15", 0);
    r.hasTiers = true;
    r.tier1Limit = base::val(f[19]);
    r.tier1Price = base::val(f[20]);
    r.tier2Limit = base::val(f[21]);
    r.tier2Price = base::val(f[22]);
  }
  // The record is read back only after store, so it carries the stored, field-rounded values; for
  // example, "41" comes back as 41.00.
  im.store();
  // The texts and prices as the table holds them.
  r.article = t.getString("IM00");
  r.text1 = t.getString("IM01");
  r.text2 = t.getString("IM02");
  r.purchase = fieldNumber(t, "IM05");
  r.list = fieldNumber(t, "IM06");
  r.unit = t.getString("IM04");
  r.quantity = fieldNumber(t, "IM03");
  r.barcode = t.getString("IM07");
  // This reader always sets tax class 1 (full) and takes the purchase price; the list fields for
  // them are not read.
  r.taxClass = 1;
  r.creditor = creditor;
  r.takePurchase = true;
  return true;
}

}  // namespace

std::vector<std::string> ringFields(const std::string& raw) {
  std::string line = raw;
  // A trailing CR is dropped so CRLF and LF lists split alike; quoted fields are unwrapped first,
  // and 1252 text becomes 850.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return supply::splitFields(base::cp1252ToCp850(CSV2TXT(line, ',')), ',');
}

bool RINGAKT(double fullVat, double reducedVat) {
  Table* os = openTable("OS1000");
  if (os == nullptr || !findSupplier(*os, "B")) return false;
  // The supplier record number is kept so that setListDate can return to this record.
  const uint32_t supplier = os->recno();
  const double creditor = fieldNumber(*os, "OS20");
  std::string user = fieldTrimmed(*os, "OS13");
  std::string password = fieldTrimmed(*os, "OS14");
  // OS13/OS14 win as soon as either is set; user "other" with an empty OS14 is sent as "other:".
  if (user.empty() && password.empty()) {
    user = fieldTrimmed(*os, "OS10");
    password = fieldTrimmed(*os, "OS09");
  }
  DEBBUCH("BUERORING START");

  const std::string archive = zipFile("RINGDATA.ZIP");
  const HttpReply reply = httpGet(serverBase(GETINI("PREISE", "RINGHOST", "")), "/downloads/br/ascii-2.zip", kTimeoutMs,
                                  kPriceListBounds, user, password);
  if (reply.connected) {
    DEBBUCH("BUERORING CONNECT HTTP");
  } else {
    DEBBUCH("ERROR BUERORING CONNECT HTTP");
  }
  // An empty body writes nothing, and a failed replace is only logged.
  if (!reply.body.empty() && !platform::file::replace(archive, reply.body)) DEBBUCH("ERROR FILE " + archive);

  if (platform::path::exists(archive)) {
    const std::optional<std::vector<platform::zip::Entry>> entries = platform::zip::list(archive);
    if (!entries) {
      DEBBUCH("ERROR ZIP " + archive);
    } else {
      for (const platform::zip::Entry& e : *entries) {
        // The first entry whose name starts with ascii-2.txt dates the list, e.g. 09.03.26 in the
        // trace.
        if (!e.name.starts_with("ascii-2.txt")) continue;
        setListDate(*os, supplier, "BUERORING", common::dateOf(e.time));
        break;
      }
      if (!platform::zip::extract(archive, "ascii-2.txt", toolPath(runSettings().CPATH + "/ZIP"))) {
        DEBBUCH("ERROR ZIP " + archive + " ascii-2.txt");
      }
      (void)platform::file::removeFile(archive);
    }
  } else {
    DEBBUCH("ERROR FILE " + archive);
  }

  // The text is imported even when the download failed, so a list left in the ZIP folder from
  // earlier is still applied.
  const bool changed = importList(
      zipFile("ascii-2.txt"), "IM1240", "BUERORING", fullVat, reducedVat,
      [creditor](ImportTable& im, const std::string& line, PriceRecord& r) { return readLine(im, line, creditor, r); });
  DEBBUCH("BUERORING ENDE");
  return changed;
}

}  // namespace tool::prices
