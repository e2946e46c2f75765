// GFKINFO: last month's invoice and credit-note lines summed per article, written as three text files
// for the market-research firm, zipped into [BACKUP] PATH and sent by FTP.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "base/ascii.h"
#include "base/date.h"
#include "base/xbase_number.h"
#include "platform/clock/clock.h"
#include "platform/dbf/table.h"
#include "platform/file/file.h"
#include "platform/ftp/ftp.h"
#include "platform/path/path.h"
#include "platform/zip/zip.h"
#include "tool/ftp_settings.h"
#include "tool/logs.h"
#include "tool/lookups/lookups.h"
#include "tool/notices.h"
#include "tool/office_table.h"
#include "tool/portal/portal_tables.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/tables.h"
#include "tool/tool_paths.h"

namespace tool::lookups {

namespace {

using base::Date;
using platform::dbf::Table;
using platform::dbf::Value;
using tool::fieldNumber;
using tool::fieldText;
using tool::fieldTrimmed;
using tool::put;

// salesLines writes the first seven of these fields in this order, followed by the numbers, so
// this layout shapes the lines of GFK_UM.TXT.
const std::vector<platform::dbf::FieldDef> kWorkFields = {
    {"JAHR", 'C', 4, 0},      {"MONAT", 'C', 2, 0},   {"WG", 'C', 3, 0},     {"NUMMER", 'C', 20, 0},
    {"KREDITOR", 'C', 20, 0}, {"TEXT1", 'C', 30, 0},  {"TEXT2", 'C', 30, 0}, {"MENGE", 'N', 10, 0},
    {"BESTAND", 'N', 10, 0},  {"GPREIS", 'N', 10, 2},
};

// The files of a run in <DAT1>/index; removed when the run ends, however it ends.
struct WorkFiles {
  // Only names the paths in one folder; nothing is created here.
  explicit WorkFiles(const std::string& folder)
      : table(folder + "/GF1000.DBF"),
        index(folder + "/GF1000.NTX"),
        dateIndex(folder + "/AS1000.NTX"),
        groups(folder + "/GFK_WG.TXT"),
        sales(folder + "/GFK_UM.TXT"),
        info(folder + "/GFK_INFO.TXT") {}
  // Each file is removed, whether or not it was ever made; the zip built from them is a separate
  // file and stays.
  ~WorkFiles() {
    for (const std::string* f : {&dateIndex, &index, &table, &info, &sales, &groups}) platform::file::removeFile(*f);
  }
  WorkFiles(const WorkFiles&) = delete;
  WorkFiles& operator=(const WorkFiles&) = delete;

  std::string table, index, dateIndex, groups, sales, info;
};

struct Period {
  Date first, last;
};

// What the pass over the documents noted besides the work table.
struct Noted {
  // Kept unique by noteOnce; the first-seen order decides ties in groupLines' stable sort.
  std::vector<std::string> groups;  // upper case, in the order first seen
  // A set, so each supplier number counts once in LIEFERANTEN.
  std::set<std::string> suppliers;
};

// std::round rounds halves away from zero: roundTo(3.14159, 2) is round(314.159) / 100 = 3.14.
double roundTo(double n, int decimals) {
  const double f = std::pow(10.0, decimals);
  return std::round(n * f) / f;
}

// The width is a minimum, right-aligned: fixed(12.5, 10, 2) is "     12.50".
std::string fixed(double n, int width, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%*.*f", width, decimals, n);
  return text;
}

std::string lower(std::string_view text) { return base::lowerAscii(base::trimBlanks(text)); }

void noteOnce(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The leading number of a product group's first three characters.
long groupNumber(std::string_view group) { return base::valInt(group.substr(0, 3)); }

// Adds the period's invoice and credit-note positions into the work table, one row per lower-case
// article number. open must succeed before count is called.
class Counter {
 public:
  Counter(Table& work, Noted& noted) : work_(work), noted_(noted) {}

  // Opens the office tables; false when one is missing.
  bool open(const WorkFiles& files) {
    if (!as_.ok() || !ap_.ok() || !ll_.ok() || !la_.ok()) return false;
    // The date index lets count seek the period's first day; WorkFiles removes this index file
    // afterwards.
    as_->createIndex(files.dateIndex, "AS13");
    return true;
  }

  void count(const Period& period) {
    // Each date is still checked: the loop stops after the last day and skips earlier ones, so the
    // seek only needs to land at or before the period.
    for (as_->seek(Value::date(period.first.julian()), true); !as_->eof(); as_->skip()) {
      const Date dated = tool::fieldDate(*as_, "AS13");
      if (dated > period.last) break;
      if (dated < period.first) continue;
      const std::string kind = base::upperAscii(fieldTrimmed(*as_, "AS10"));
      // Only kinds R and G, trimmed and case-insensitive, are counted; G passes sign -1, so credit
      // notes subtract.
      if (kind != "R" && kind != "G") continue;
      countDocument(dated, kind == "G" ? -1 : 1);
    }
  }

 private:
  void countDocument(Date dated, int sign) {
    char key[32];
    // AS04 as seven digits plus "-00": 1234 gives "0001234-00", the prefix of this document's
    // position numbers in AP04.
    std::snprintf(key, sizeof key, "%07.0f-00", fieldNumber(*as_, "AS04"));
    const bool textLinesByNumber = fieldText(*as_, "AS35").starts_with("R");
    // Every position whose number begins with the document's key.
    for (ap_->seek(std::string_view(key)); !ap_->eof() && fieldText(*ap_, "AP04").starts_with(key); ap_->skip()) {
      double article = fieldNumber(*ap_, "AP07");
      // A text position with article id 0 gets its id from LA1000 through the lower-case number
      // (order 2); order 1 is restored because countPosition seeks la_ by id.
      if (textLinesByNumber && article == 0 && fieldText(*ap_, "AP06").starts_with("#T")) {
        la_->setOrder(2);
        if (tool::seekExact(*la_, Value::character(lower(fieldText(*ap_, "AP08")))))
          article = fieldNumber(*la_, "LA04");
        la_->setOrder(1);
      }
      const double amount = fieldNumber(*ap_, "AP18");
      // Positions with no amount, or whose article stays unknown, are left out.
      if (amount == 0 || article == 0) continue;
      const double unit = fieldNumber(*ap_, "AP12");
      const double factor = unit > 0 ? unit : 1;
      // The quantity is counted in units of AP12 when that is positive: AP13 of 12 with AP12 of 6
      // gives 2, or -2 on a credit note.
      countPosition(dated, article, fieldNumber(*ap_, "AP13") / factor * sign, amount * sign, factor);
    }
  }

  void countPosition(Date dated, double article, double quantity, double amount, double factor) {
    const std::string group = fieldText(*ap_, "AP21");
    // The raw group goes into the WG column; the trimmed, upper-cased form is noted for the group
    // file.
    noteOnce(noted_.groups, base::upperAscii(base::trimBlanks(group)));
    // An existing row for the same number only adds quantity and amount; its year, month, supplier
    // and stock stay from the first position (3 then -1 gives MENGE 2).
    if (tool::seekExact(work_, Value::character(lower(fieldText(*ap_, "AP08"))))) {
      work_.putNumber("MENGE", std::round(work_.getNumber("MENGE") + quantity));
      work_.putNumber("GPREIS", roundTo(work_.getNumber("GPREIS") + amount, 2));
      return;
    }
    std::string supplier;
    // Without an LL1000 entry for the article, KREDITOR stays blank and no supplier is noted.
    if (tool::seekExact(*ll_, Value::numeric(article))) {
      supplier = fieldText(*ll_, "LL08");
      const std::string number = fieldTrimmed(*ll_, "LL07");
      noted_.suppliers.insert(number);
    }
    double stock = 0;
    if (tool::seekExact(*la_, Value::numeric(article))) {
      const double onHand = fieldNumber(*la_, "LA16");
      // Only a positive stock is carried over, in the same units as the quantity.
      if (onHand > 0) stock = std::round(onHand / factor);
    }
    char year[8];
    char month[4];
    std::snprintf(year, sizeof year, "%04d", dated.year());
    std::snprintf(month, sizeof month, "%02d", dated.month());
    work_.appendBlank();
    put(work_, "JAHR", std::string_view(year));
    put(work_, "MONAT", std::string_view(month));
    put(work_, "WG", std::string_view(group));
    put(work_, "NUMMER", fieldText(*ap_, "AP08"));
    put(work_, "KREDITOR", supplier);
    put(work_, "TEXT1", fieldText(*ap_, "AP09"));
    put(work_, "TEXT2", fieldText(*ap_, "AP10"));
    work_.putNumber("MENGE", std::round(quantity));
    work_.putNumber("BESTAND", stock);
    work_.putNumber("GPREIS", roundTo(amount, 2));
  }

  Table& work_;
  Noted& noted_;
  OfficeTable as_{"AS1000"};
  OfficeTable ap_{"AP1000", {"AP1001"}, 1};
  OfficeTable ll_{"LL1000", {"LL1001"}, 1};
  // Order 1 by article id, order 2 by the lower-case article number.
  OfficeTable la_{"LA1000", {"LA1004", "LA1001"}, 1};
};

// Each line is the seven text columns, then quantity, stock, amount and average price, each
// right-aligned in 10; for example, MENGE 4 and GPREIS 10 give an average of "      2.50", and a
// zero quantity or amount makes the average equal to the amount.
std::string salesLines(Table& work) {
  std::string text;
  for (work.goTop(); !work.eof(); work.skip()) {
    const double quantity = work.getNumber("MENGE");
    const double amount = work.getNumber("GPREIS");
    const double average = quantity != 0 && amount != 0 ? amount / quantity : amount;
    for (const char* field : {"JAHR", "MONAT", "WG", "NUMMER", "KREDITOR", "TEXT1", "TEXT2"}) {
      text += work.getString(field);
    }
    text += fixed(quantity, 10, 0) + fixed(work.getNumber("BESTAND"), 10, 0) + fixed(amount, 10, 2) +
            fixed(average, 10, 2) + "\r\n";
  }
  return text;
}

// articles is the work table's record count, which is one per distinct article number.
std::string infoLines(const std::string& participant, const Period& period, const Noted& noted, uint32_t articles) {
  return "FIRMA          " + participant + "\r\nZEITRAUM       " + base::dtoc(period.first) + " - " +
         base::dtoc(period.last) + "\r\nLIEFERANTEN    " + std::to_string(noted.suppliers.size()) +
         "\r\nWARENGRUPPEN   " + std::to_string(noted.groups.size()) + "\r\nARTIKEL        " +
         std::to_string(articles) + "\r\n";
}

// In a May report the whole product-group table, else the groups that occur; by group number.
std::string groupLines(const Period& period, const Noted& noted) {
  std::vector<std::string> lines;
  // In May every WG1000 row is written as WG04 in three digits, "-", then WG05 (7 gives
  // "007-..."); a missing WG1000 gives an empty group file that is still written.
  if (period.first.month() == 5) {
    OfficeTable wg("WG1000", {"WG1001"}, 1);
    if (wg.ok()) {
      for (wg->goTop(); !wg->eof(); wg->skip()) {
        char number[32];
        std::snprintf(number, sizeof number, "%03.0f-", fieldNumber(*wg, "WG04"));
        lines.push_back(number + std::string(base::trimBlanksRight(fieldText(*wg, "WG05"))));
      }
    }
  } else {
    lines = noted.groups;
  }
  // A stable sort, so groups with the same leading number keep their table or first-seen order.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return groupNumber(a) < groupNumber(b); });
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Writes the three files; false when one of them could not be made.
bool writeFiles(const WorkFiles& files, const std::string& participant, const Period& period) {
  Noted noted;
  // Made anew each run and opened unshared; countPosition's lookups go through the LOWER(NUMMER)
  // index.
  Table::create(files.table, kWorkFields);
  platform::dbf::OpenOptions options;
  options.shared = false;
  options.layout = workAreas().layout();
  std::unique_ptr<Table> work = Table::open(files.table, options);
  work->createIndex(files.index, "LOWER(NUMMER)");
  {
    // Without the office's tables there is nothing to report: an empty report is not sent as a good one.
    Counter counter(*work, noted);
    // Returns before any text file is written; WorkFiles still removes the table and indexes.
    if (!counter.open(files)) return false;
    counter.count(period);
  }
  // Each replace is called before made is tested, so all three files are attempted even after a
  // failure.
  bool made = platform::file::replace(files.sales, salesLines(*work));
  made = platform::file::replace(files.info, infoLines(participant, period, noted, work->lastRec())) && made;
  made = platform::file::replace(files.groups, groupLines(period, noted)) && made;
  work->close();
  return made;
}

// live takes HOST, USER and CODE from [GFK], otherwise the TEST variants; the port is 21 and the
// remote name is the zip's bare file name.
bool upload(const std::string& zip, bool live) {
  platform::ftp::Client ftp(
      live ? ftpSettings(GETINI("GFK", "HOST"), GETINI("GFK", "USER"), GETINI("GFK", "CODE"))
           : ftpSettings(GETINI("GFK", "TESTHOST"), GETINI("GFK", "TESTUSER"), GETINI("GFK", "TESTCODE")));
  if (!ftp.connect()) {
    // A failed connect goes to the trace log; GFKINFO then logs that nothing was sent.
    DEBBUCH("ERROR GFK FTP CONNECT");
    return false;
  }
  DEBBUCH("GFK CONNECT");
  const bool sent = ftp.upload(zip, platform::path::fileNameOf(zip));
  ftp.close();
  return sent;
}

}  // namespace

bool GFKINFO() {
  const std::string participant = GETINI("GFK", "IDNR");
  // Without IDNR the job logs a note and returns true, without making or sending anything.
  if (participant.empty()) {
    LOGBUCH(
        "Gfk Einstellung pr\x81"
        "fen");
    return true;
  }
  // TEST defaults to "NO"; only a value starting with NO, in any case, is live, so "YES" means
  // test mode.
  const bool live = base::upperAscii(GETINI("GFK", "TEST", "NO")).starts_with("NO");
  if (!live) LOGBUCH("Gfk Testmodus");
  const RunSettings& run = runSettings();
  const Date today = tool::today();
  // The previous month: on 2026-06-10 the first is 2026-06-01, so report is 2026-05-01 to
  // 2026-05-31.
  const Date first = base::addMonths(Date::fromYmd(today.year(), today.month(), 1), -1);
  const Period report{first, base::endOfMonth(first)};

  bool sent = false;
  {
    CallerArea caller;
    WorkFiles files(toolPath(run.CDAT1 + "/INDEX"));
    if (writeFiles(files, participant, report)) {
      DEBBUCH("GFK ERSTELLT");
      const std::string zip =
          toolPath(GETINI("BACKUP", "PATH", run.CPATH + "/zip")) + "/" + participant + "_" + base::dtos(today) + ".zip";
      // Level 9, stored without folder names, so the three files sit at the zip's top.
      if (platform::zip::create(zip, {files.groups, files.sales, files.info}, 9, platform::zip::Folders::kWithout)) {
        DEBBUCH("GFK GEPACKT");
        sent = upload(zip, live);
      }
    }
  }
  // Failed files, zip, connect or upload all end in this one line and false.
  if (!sent) {
    LOGBUCH("Gfk Daten nicht gesendet");
    return false;
  }
  // The notice number comes from [GFK] INFO, with 0 when it is not set.
  appendNotice(static_cast<long>(GETINI("GFK", "INFO", 0)),
               "Gfk Daten " + base::dtoc(report.first) + " - " + base::dtoc(report.last) + " gesendet!");
  LOGBUCH("Gfk Daten erstellt und gesendet");
  return true;
}

}  // namespace tool::lookups
