// ALKAAKT: the ALKA price list, a tagged text file on each ALKA account's FTP server. The main account
// (OS04 0) updates the article master; extra accounts only store their prices in the import table.
#include <cstdint>
#include <tuple>

#include "base/ascii.h"
#include "base/codepage.h"
#include "base/xbase_number.h"
#include "common/clock_date.h"
#include "platform/file/file.h"
#include "platform/ftp/ftp.h"
#include "platform/path/path.h"
#include "tool/convert.h"
#include "tool/ftp_settings.h"
#include "tool/logs.h"
#include "tool/prices/downloads.h"
#include "tool/prices/import_table.h"
#include "tool/prices/price_lines.h"
#include "tool/prices/price_tables.h"
#include "tool/prices/prices.h"
#include "tool/run_settings.h"
#include "tool/supply/supply_files.h"
#include "tool/tool_paths.h"

namespace tool::prices {

using platform::dbf::Table;
using platform::dbf::Value;

namespace {

// The same path is listed for its date and then downloaded.
constexpr const char* kListOnServer = "/pl/plalkawws.txt";
// The id file is one line; the price list of the whole range is tens of MiB.
constexpr std::uint64_t kMaxIdFile = 64 * 1024;
// 256 << 20 is 268435456 bytes, 256 MiB, the download limit for one list.
constexpr std::uint64_t kMaxPriceList = std::uint64_t{256} << 20;

// The value after a key that the line contains ("" when it does not), and whether it does.
bool valueOf(const std::string& line, std::string_view key, std::string& value) {
  // The key may stand anywhere in the line, and its first occurrence counts.
  const size_t at = line.find(key);
  if (at == std::string::npos) return false;
  // The value is the rest of the line after the key, untrimmed.
  value = line.substr(at + key.size());
  return true;
}

// One OS1000 record found by findSupplier with "A", read once at the start of ALKAAKT's loop.
struct Account {
  // readId, fetchList and ALKAAKT return to this record, since the steps between them move OS1000.
  uint32_t recno = 0;
  // OS04 equal to 0. Only the main account empties the import table on a full mark, writes IM06
  // rather than IM11, sets the list date and passes its records to LAGERAKT.
  bool main = true;
  std::string customer;  // OS10, for traces
  std::string host;
  std::string user;
  std::string password;
  // OS20, copied into every price record of the list; LAGERAKT's link must carry the same
  // creditor.
  double creditor = 0;
};

// The record of the article, found by its lower-case number, or a new one.
void store(ImportTable& im, const AlkaRecord& a, bool main) {
  Table& t = *im;
  const std::string wanted = base::lowerAscii(base::trimBlanks(a.price.article));
  bool found = false;
  // Both sides are lowered and trimmed. Keys that only begin with the number, as a-10 does for
  // a-1, are passed over, and the first key that does not begin with it ends the walk.
  if (t.seek(wanted)) {
    for (; !t.eof(); t.skip()) {
      const std::string stored = base::lowerAscii(base::trimBlanks(t.getString("IM00")));
      if (!stored.starts_with(wanted)) break;
      if (stored == wanted) {
        found = true;
        break;
      }
    }
  }
  // Without an exact match a record is appended; with one it is overwritten, so the extra
  // account's A-1 lands in the main account's record.
  if (!found) im.append();
  const PriceRecord& r = a.price;
  put(t, "IM00", r.article);
  put(t, "IM01", r.text1);
  put(t, "IM02", r.text2);
  put(t, "IM03", r.quantity);
  put(t, "IM04", r.unit);
  put(t, "IM05", r.barcode);
  // The two accounts' purchase prices go to different fields, so sharing a record loses neither.
  put(t, main ? "IM06" : "IM11", r.purchase);
  put(t, "IM07", r.list);
  put(t, "IM08", r.category);
  // Only both together are written, so a record without them keeps the supplier id and name an
  // earlier list stored.
  if (!a.supplierId.empty() && !a.supplierName.empty()) {
    put(t, "IM09", a.supplierId);
    put(t, "IM10", a.supplierName);
  }
  put(t, "IM12", r.tier1Limit);
  put(t, "IM13", r.tier1Price);
  put(t, "IM14", r.tier2Limit);
  put(t, "IM15", r.tier2Price);
  put(t, "IM16", r.tier3Limit);
  put(t, "IM17", r.tier3Price);
  // Written only where the table has IM18 as a numeric field.
  if (const int i = t.fieldIndex("IM18"); i >= 0 && t.field(static_cast<size_t>(i)).type == 'N') {
    t.putField("IM18", Value::numeric(r.taxClass));
  }
  im.store();
}

// Reads the list into IM1160; true when LAGERAKT changed an article.
bool readList(ImportTable& im, const std::string& text, const Account& account, double fullVat, double reducedVat) {
  bool changed = false;
  std::optional<AlkaRecord> record;
  for (std::string line : supply::splitFields(text, '\n')) {
    // Lines are split at LF; dropping a trailing CR lets CRLF files read the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Converted before any key is read, so every stored text is in code page 850.
    line = base::cp1252ToCp850(line);
    // A start mark anywhere in a line begins a new record and drops any unfinished one; the rates
    // and creditor are set first so that each stored record carries them.
    if (line.find("<!") != std::string::npos) {
      record = AlkaRecord{};
      PriceRecord& r = record->price;
      r.creditor = account.creditor;
      r.fullVat = fullVat;
      r.reducedVat = reducedVat;
      // The list may bring tiers; LAGERAKT still needs a first tier price and limit above zero
      // before it writes any.
      r.hasTiers = true;
    } else if (line.find("#TXTYPE=FULL") != std::string::npos) {
      if (account.main) {
        DEBBUCH("ALKA FULL");
        // The table is emptied when the mark is read, so records stored from earlier in the same
        // list are lost as well.
        im->zap();
      } else {
        DEBBUCH("ALKA EXTRA FULL");
      }
    } else if (line.find("!>") != std::string::npos) {
      // An end without a start carries nothing.
      if (!record) continue;
      // Every account's record is stored, but only the main account's reaches LAGERAKT.
      store(im, *record, account.main);
      if (account.main && LAGERAKT(record->price)) changed = true;
      record.reset();
    } else if (record) {
      // Lines outside a record, between an end and the next start, are ignored.
      readAlkaKeys(line, reducedVat, *record);
    }
  }
  return changed;
}

// Step 2: the account's id from the server file GID into OS11.
void readId(Table& os, const Account& account) {
  platform::ftp::Settings settings = ftpSettings(account.host, account.user, account.password);
  settings.maxDownload = kMaxIdFile;
  platform::ftp::Client ftp(settings);
  if (!ftp.connect()) return;
  DEBBUCH("ALKA CONNECT FTP " + account.customer);
  const std::string folder = toolPath(runSettings().CPATH + "/ZIP");
  const std::string name = toolFileName("alka_gid.txt");
  (void)platform::file::removeFile(toolPath(folder + "/" + name));
  std::optional<std::string> id;
  if (ftp.download("GID", folder, name)) id = platform::file::readAll(toolPath(folder + "/" + name), 4096);
  // The id without the line end of a shorter file; an empty file carries none and keeps the old one.
  const std::string gid = id ? base::trimWhitespace(id->substr(0, 36)) : std::string();
  if (!gid.empty()) {
    // OS11 is read on the account's record, and setSupplierField writes it by the same record
    // number only when the id differs.
    os.gotoRecord(account.recno);
    const std::string old = fieldTrimmed(os, "OS11");
    if (gid != old) {
      DEBBUCH("ALKA GID ALT " + old + " NEU " + gid);
      setSupplierField(os, account.recno, "OS11", Value::character(gid));
    }
  } else {
    DEBBUCH("ERROR ALKA GUD " + account.customer);
  }
  (void)platform::file::removeFile(toolPath(folder + "/" + name));
  ftp.close();
}

// Step 3: the list to alkadata.txt.
void fetchList(Table& os, const Account& account) {
  platform::ftp::Settings settings = ftpSettings(account.host, account.user, account.password);
  settings.maxDownload = kMaxPriceList;
  platform::ftp::Client ftp(settings);
  if (!ftp.connect()) {
    DEBBUCH("ERROR ALKA CONNECT FTP " + account.customer);
    return;
  }
  const std::optional<std::vector<platform::ftp::Entry>> listed = ftp.list(kListOnServer);
  // An empty or failed listing skips the download, so ALKAAKT finds no new file for this account
  // and traces ERROR FILE.
  if (listed && !listed->empty()) {
    if (account.main) {
      // The date is that of the first entry listed, and only the main account's date is set.
      setListDate(os, account.recno, "ALKA", common::dateOf(listed->front().time));
    }
    // A failed download is only traced.
    if (!ftp.download(kListOnServer, toolPath(runSettings().CPATH + "/ZIP"), toolFileName("alkadata.txt"))) {
      DEBBUCH("ERROR ALKA " + std::string(kListOnServer) + " " + ftp.lastError());
    }
  }
  ftp.close();
}

}  // namespace

void readAlkaKeys(const std::string& line, double reducedVat, AlkaRecord& a) {
  PriceRecord& r = a.price;
  std::string v;
  // ID= counts only within a line's first three characters, so SUPID=X-9 sets no article number;
  // the test's extra list stores that record with an empty one.
  if (const size_t at = line.find("ID="); at != std::string::npos && at < 3) r.article = line.substr(at + 3);
  // TX1 is split by twoLines, giving "Ordner breit blau mit" and "Griffloch und Etikett" in the
  // test; a non-empty TX2 then replaces the second line.
  if (valueOf(line, "TX1=", v)) std::tie(r.text1, r.text2) = twoLines(v);
  if (valueOf(line, "TX2=", v) && !v.empty()) r.text2 = v;
  // Only the first two characters are kept: "BUERO" gives "BU".
  if (valueOf(line, "CAT=", v)) r.category = v.substr(0, 2);
  if (valueOf(line, "NETPRICE=", v)) r.purchase = base::val(v);
  if (valueOf(line, "CATPRICE=", v)) r.list = base::val(v);
  if (valueOf(line, "BME=", v)) r.unit = v;
  if (valueOf(line, "BASEEAN=", v)) r.barcode = v;
  // Rate 0 gives class 0 and the reduced rate class 2; any other rate leaves the class as it was.
  if (valueOf(line, "UST=", v)) {
    const double rate = base::val(v);
    if (rate == 0) {
      r.taxClass = 0;
    } else if (rate == reducedVat) {
      r.taxClass = 2;
    }
  }
  if (valueOf(line, "SUPNAME=", v)) a.supplierName = v;
  if (valueOf(line, "SUPID=", v)) a.supplierId = v;
  // Tier keys are looked for only in lines that mention XCATPRICE. XCATPRICE1-LIMIT= does not
  // contain XCATPRICE1=, so the limits never overwrite the prices.
  if (line.find("XCATPRICE") == std::string::npos) return;
  if (valueOf(line, "XCATPRICE1=", v)) r.tier1Price = base::val(v);
  if (valueOf(line, "XCATPRICE1-LIMIT=", v)) r.tier1Limit = base::val(v);
  if (valueOf(line, "XCATPRICE2=", v)) r.tier2Price = base::val(v);
  if (valueOf(line, "XCATPRICE2-LIMIT=", v)) r.tier2Limit = base::val(v);
  if (valueOf(line, "XCATPRICE3=", v)) r.tier3Price = base::val(v);
  if (valueOf(line, "XCATPRICE3-LIMIT=", v)) r.tier3Limit = base::val(v);
}

bool ALKAAKT(double fullVat, double reducedVat) {
  Table* os = openTable("OS1000");
  if (os == nullptr) return false;
  bool changed = false;
  // Each search resumes from the current record number, which the gotoRecord at the end of the
  // body sets back to the account's record.
  for (uint32_t at = 0; findSupplier(*os, "A", at); at = os->recno()) {
    Account account;
    account.recno = os->recno();
    account.main = fieldNumber(*os, "OS04") == 0;
    account.customer = fieldTrimmed(*os, "OS10");
    account.host = fieldTrimmed(*os, "OS06");
    account.user = fieldTrimmed(*os, "OS08");
    account.password = fieldTrimmed(*os, "OS09");
    account.creditor = fieldNumber(*os, "OS20");
    DEBBUCH("ALKA START");
    // The id comes before the list, and each step opens its own FTP connection with its own size
    // limit.
    readId(*os, account);
    fetchList(*os, account);

    const std::string list = zipFile("alkadata.txt");
    if (platform::path::exists(list)) {
      {
        ImportTable im("IM1160", true);
        if (!im.ok()) {
          DEBBUCH("ERROR ALKA PREISLISTE OFFEN");
        } else {
          if (readList(im, FILE2STR(list), account, fullVat, reducedVat)) changed = true;
          // Indexes are rebuilt only when the table opened.
          im.buildIndexes();
        }
      }
      (void)platform::file::removeFile(list);
      DEBBUCH("ALKA ENDE");
    } else {
      DEBBUCH("ERROR FILE " + list);
    }
    os->gotoRecord(account.recno);
  }
  // True when LAGERAKT reported a change for any article of a main account's list.
  return changed;
}

}  // namespace tool::prices
