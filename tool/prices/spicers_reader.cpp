// SPICAKT: the Spicers price list, fixed-width lines in a zip archive that the wholesaler makes on
// request (SPICNEW).
#include "base/ascii.h"
#include "base/codepage.h"
#include "base/xbase_number.h"
#include "common/clock_date.h"
#include "platform/file/file.h"
#include "platform/ftp/ftp.h"
#include "platform/path/path.h"
#include "platform/zip/zip.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/prices/downloads.h"
#include "tool/prices/import_table.h"
#include "tool/prices/price_lines.h"
#include "tool/prices/price_tables.h"
#include "tool/prices/prices.h"
#include "tool/run_settings.h"
#include "tool/tool_paths.h"

namespace tool::prices {

using platform::dbf::Table;

namespace {

// Appends one import record and fills IM00 to IM15 from 1-based inclusive column ranges of the
// line, then stores it. The PriceRecord fields are then read back from the stored table, not from
// the raw columns. Tier 3, IM14 and IM15 are always zero.
void readLine(ImportTable& im, const std::string& line, PriceRecord& r) {
  im.append();
  Table& t = *im;
  put(t, "IM00", columns(line, 1, 6));
  // Columns 25 to 64 hold the text, which twoLines splits in two: the test line "Ordner breit blau
  // mit Griffloch Etikett" ends up as "Ordner breit blau mit" and "Griffloch Etikett".
  const auto [first, second] = twoLines(columns(line, 25, 64));
  put(t, "IM01", first);
  put(t, "IM02", second);
  const std::string tax = columns(line, 65, 65);
  put(t, "IM03", tax);
  put(t, "IM06", columns(line, 72, 73));
  // The list price from columns 77-82 goes to IM05 and the purchase price from 83-88 to IM04, each
  // with two implied decimals.
  put(t, "IM05", impliedPrice(columns(line, 77, 82)));
  put(t, "IM04", impliedPrice(columns(line, 83, 88)));
  put(t, "IM07", columns(line, 125, 144));
  put(t, "IM08", columns(line, 176, 188));
  put(t, "IM09", columns(line, 195, 198));
  put(t, "IM10", base::val(base::trimBlanks(columns(line, 205, 210))));
  put(t, "IM11", impliedPrice(columns(line, 218, 224)));
  put(t, "IM12", base::val(base::trimBlanks(columns(line, 225, 230))));
  put(t, "IM13", impliedPrice(columns(line, 238, 244)));
  put(t, "IM14", 0);
  put(t, "IM15", 0);
  im.store();
  r.article = t.getString("IM00");
  r.text1 = t.getString("IM01");
  r.text2 = t.getString("IM02");
  r.purchase = fieldNumber(t, "IM04");
  r.list = fieldNumber(t, "IM05");
  r.unit = t.getString("IM09");
  r.barcode = t.getString("IM08");
  // A tax flag of "1" gives tax class 2; any other value, blank included, gives 1.
  r.taxClass = tax == "1" ? 2 : 1;
  r.hasTiers = true;
  r.tier1Limit = fieldNumber(t, "IM10");
  r.tier1Price = fieldNumber(t, "IM11");
  r.tier2Limit = fieldNumber(t, "IM12");
  r.tier2Price = fieldNumber(t, "IM13");
  r.tier3Limit = 0;
  r.tier3Price = 0;
}

}  // namespace

// Cuts 1-based inclusive columns, so columns("ABCDEF", 2, 4) is "BCD". A range running past the
// end is cut short, and one starting past the end gives an empty string.
std::string columns(const std::string& line, size_t from, size_t to) {
  return from - 1 < line.size() ? line.substr(from - 1, to - from + 1) : std::string();
}

// The last two characters are the cents, with blanks among them counting as zeros: "004500" gives
// 45 + 0/100 = 45.00, and "0012  " gives 12 + 00/100 = 12.00. A text shorter than two characters
// is read whole and divided by 100.
double impliedPrice(const std::string& digits) {
  if (digits.size() < 2) return base::val(base::trimBlanks(digits)) / 100;
  std::string decimals = digits.substr(digits.size() - 2);
  for (char& c : decimals) {
    if (c == ' ') c = '0';
  }
  return base::val(base::trimBlanks(digits.substr(0, digits.size() - 2))) + base::val(decimals) / 100;
}

bool SPICAKT(double fullVat, double reducedVat) {
  Table* os = openTable("OS1000");
  // Without the supplier "S" in OS1000, nothing is downloaded or imported.
  if (os == nullptr || !findSupplier(*os, "S")) return false;
  const uint32_t supplier = os->recno();
  const double creditor = fieldNumber(*os, "OS20");
  const std::string customer = fieldTrimmed(*os, "OS10");
  DEBBUCH("SPICERS START");

  const std::string listName = "txt-" + customer + ".txt";
  std::string archive = zipFile("SPICDATA.ZIP");
  // With no archive in the zip folder, SPICNEW is asked for a fresh one, and the archive path is
  // looked up again afterwards.
  if (!platform::path::exists(archive)) {
    SPICNEW(customer);
    archive = zipFile("SPICDATA.ZIP");
  }
  std::string extracted;
  if (platform::path::exists(archive)) {
    const std::optional<std::vector<platform::zip::Entry>> entries = platform::zip::list(archive);
    if (entries) {
      for (const platform::zip::Entry& e : *entries) {
        // Only the first entry whose name starts with the list name and passes isPlainName is
        // taken. Its time becomes the list date even if extracting it then fails.
        if (!e.name.starts_with(listName) || !platform::ftp::isPlainName(e.name)) continue;
        setListDate(*os, supplier, "SPICERS", common::dateOf(e.time));
        if (platform::zip::extract(archive, e.name, toolPath(runSettings().CPATH + "/ZIP"))) extracted = e.name;
        break;
      }
    }
    if (extracted.empty()) {
      // An archive without the list (or not readable) is kept aside: left in place it would stop
      // every later request for a fresh one.
      DEBBUCH("ERROR FILE " + archive);
      (void)platform::file::renameFile(archive, archive + ".bad");
    } else {
      (void)platform::file::removeFile(archive);
    }
  } else {
    DEBBUCH("ERROR FILE " + archive);
  }

  // Installation 0030 keeps its own purchase prices.
  const bool takePurchase = runSettings().CIDNR != "0030";
  // The import runs even when nothing was extracted, using the list name in the zip folder. Each
  // line is converted from code page 1252 to 850 before its columns are cut.
  const bool changed = importList(zipFile(extracted.empty() ? listName : extracted), "IM1170", "SPICERS", fullVat,
                                  reducedVat, [&](ImportTable& im, const std::string& line, PriceRecord& r) {
                                    readLine(im, base::cp1252ToCp850(line), r);
                                    r.creditor = creditor;
                                    r.takePurchase = takePurchase;
                                    return true;
                                  });
  DEBBUCH("SPICERS ENDE");
  return changed;
}

}  // namespace tool::prices
