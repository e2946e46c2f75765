// XLSSEND, job "014": the month's reading sheets. Every contract device of an opted-in customer that
// is due and priced gives one row per meter; each customer gets one sheet with the rows of all its
// devices, mailed once, and ZM1000 notes the period sent (or the failure, so the next run tries again).
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "platform/clock/clock.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/meters/meter_rules.h"
#include "tool/meters/meters.h"
#include "tool/meters/reading_mail.h"
#include "tool/meters/sheets.h"
#include "tool/office_table.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_tables.h"
#include "tool/run_settings.h"
#include "tool/sendqueue/mail_session.h"
#include "tool/settings_file.h"

namespace tool::meters {

namespace {

using platform::dbf::Table;

// Added to a pool master's TV04 to form the VZ1000 key under which pool prices are looked up, e.g.
// master contract 123 is looked up as 9000123.
constexpr double kPoolDevices = 9000000;

// One entry per customer that gets a sheet, in the order its first due device was met; entry lets
// noteOutcome return to the exact ZM1000 record without searching again.
struct Customer {
  double number = 0;
  uint32_t entry = 0;  // its ZM1000 record
  std::string contact;
  std::string address;  // trimmed
  std::string salutation;
};

// One sheet row tagged with its customer; key orders all rows of the run before they are split per
// customer.
struct Row {
  std::string key;
  double customer = 0;
  SheetRow sheet;
};

// ok() needs all five tables, so a single table that cannot be opened skips the whole run; ts is
// opened without an index and is only read top to bottom.
struct Tables {
  OfficeTable zm{"ZM1000", {"ZM1001"}, 1};
  OfficeTable vz{"VZ1000", {"VZ1001"}, 1};
  OfficeTable tv{"TV1000", {"TV1001", "TV1003"}, 1};
  OfficeTable bz{"BZ1000", {"BZ1001"}, 1};
  OfficeTable ts{"TS1000"};
  bool ok() const { return zm.ok() && vz.ok() && tv.ok() && bz.ok() && ts.ok(); }
};

// Only the first character of ZM06 counts, in either case: "X" and "xy" opt in, while an empty or
// blank flag does not.
bool optedIn(const Table& zm) {
  const std::string flag = zm.getString("ZM06");
  return !flag.empty() && (flag[0] == 'X' || flag[0] == 'x');
}

// The customer's first opted-in entry of ZM1000 (the table stands on it), or 0.
uint32_t optedInEntry(Table& zm, double customer) {
  // Entries of one customer lie together in this order, so the scan stops at the first record of
  // another customer; a number of 0 or less never matches.
  zm.setOrder(1);
  if (customer <= 0 || !portal::seekNumber(zm, customer)) return 0;
  for (; !zm.eof() && zm.getNumber("ZM04") == customer; zm.skip()) {
    if (optedIn(zm)) return zm.recno();
  }
  return 0;
}

// The contract of the number (TV1001), the table standing on it.
bool findContract(Table& tv, double number) {
  tv.setOrder(1);
  return number > 0 && portal::seekNumber(tv, number);
}

// A pool's master contract: the first 12 characters of the group and "-000" (TV1003).
bool findMaster(Table& tv, const std::string& group) {
  // The group is cut or blank-padded to exactly 12 characters, e.g. "POOLA" becomes "POOLA", seven
  // blanks and "-000".
  std::string key = group.substr(0, std::min<size_t>(group.size(), 12));
  key.resize(12, ' ');
  key += "-000";
  tv.setOrder(2);
  // The TV05 comparison after seek confirms that the record found carries exactly this master key.
  return tv.seek(key) && base::trimBlanks(tv.getString("TV05")) == base::trimBlanks(key);
}

// readingCode and billingInterval feed the DueCheck; when priced is false, the device gets no row.
struct Terms {
  int readingCode = 0;
  int billingInterval = 0;
  bool priced = false;
};

// Intervals and prices of the device's contract, or of its pool's master; tv stands on any record after.
Terms termsOf(Tables& t, double device, double ownContract) {
  Table& tv = *t.tv;
  Table& vz = *t.vz;
  Terms terms;
  // TV05 is read from the record device() left tv on, the device's own contract; a group beginning
  // with "POOL" sends the lookup to the pool's master instead.
  const std::string group = tv.getString("TV05");
  double vzRow = device;
  if (group.starts_with("POOL")) {
    if (!findMaster(tv, group)) return terms;
    vzRow = kPoolDevices + tv.getNumber("TV04");
  } else if (!findContract(tv, ownContract)) {
    return terms;
  }
  terms.billingInterval = base::clampToInt(tv.getNumber("TV16"));
  const int code = base::clampToInt(tv.getNumber("TV18"));
  // For any reading code but 5, the contract's prices TV23 and TV34 decide. Code 5 takes the
  // reading code and five prices from VZ1000, keyed by the device number or, for a pool, by
  // kPoolDevices plus the master's number. A missing VZ1000 record leaves the code at 0 and the
  // device unpriced.
  if (code != 5) {
    terms.readingCode = code;
    terms.priced = tv.getNumber("TV23") + tv.getNumber("TV34") > 0;
    return terms;
  }
  vz.setOrder(1);
  if (!portal::seekNumber(vz, vzRow)) return terms;
  terms.readingCode = base::clampToInt(vz.getNumber("VZ06"));
  double prices = 0;
  for (const char* f : {"VZ15", "VZ25", "VZ35", "VZ45", "VZ55"}) prices += vz.getNumber(f);
  terms.priced = prices > 0;
  return terms;
}

// The model's counter names and the names of its pool rules go to meterNames, which decides the
// meters listed, with whether the second meter has a price.
std::vector<std::string> meterNamesOf(const std::string& model, bool secondMeterPriced) {
  const portal::ModelCounters defined = portal::definedCounters(model);
  std::vector<std::string> rules;
  for (const portal::PoolRule& r : defined.rules) rules.push_back(r.name);
  return meterNames(defined.names, rules, secondMeterPriced, runSettings().CIDNR);
}

// For installation 0016 the due date is ten days after today; for every other installation it is
// the end of today's month.
base::Date dueDate(base::Date today) {
  return runSettings().CIDNR == "0016" ? base::addDays(today, 10) : base::endOfMonth(today);
}

// The SQL statement the trace shows for a row, values as literals.
std::string insertText(const SheetRow& row) {
  // Quotes are doubled as in SQL literals, e.g. O'Neil becomes 'O''Neil'.
  auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  // 24 bytes hold the 19 characters of date and time plus the terminator.
  char date[24];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d 00:00:00", row.due.year(), row.due.month(), row.due.day());
  // Only written to the trace; the rows reach the sheets through makeSheets. The trailing 0
  // matches the sixth cell the fill script writes as 0.
  return "INSERT INTO test VALUES (" + wholeNumber(row.device) + ", " + quoted(row.deviceText) + ", " +
         quoted(row.location) + ", " + quoted(row.meterText) + ", " + quoted(date) + ", 0)";
}

class Run {
 public:
  Run(Tables& t, base::Date today) : t_(t), today_(today), period_(periodOf(today)) {}

  void collect() {
    Table& ts = *t_.ts;
    for (ts.goTop(); !ts.eof(); ts.skip()) device(ts);
    // stable_sort keeps devices with equal keys in the order TS1000 gave them.
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  }

  const std::vector<Customer>& customers() const { return customers_; }
  // Filters the already sorted rows, so each customer's rows keep key order.
  std::vector<SheetRow> rowsOf(double customer) const {
    std::vector<SheetRow> out;
    for (const Row& r : rows_) {
      if (r.customer == customer) out.push_back(r.sheet);
    }
    return out;
  }
  bool empty() const { return rows_.empty(); }

 private:
  void device(Table& ts) {
    Table& zm = *t_.zm;
    // The location customer TS07 is tried first; the contract customer TS08 is tried only when
    // TS07 has no opted-in entry. The customer found receives the sheet.
    uint32_t entry = optedInEntry(zm, ts.getNumber("TS07"));
    if (entry == 0) entry = optedInEntry(zm, ts.getNumber("TS08"));
    if (entry == 0) return;
    zm.gotoRecord(entry);
    const double customer = zm.getNumber("ZM04");
    const std::string last(base::trimBlanks(zm.getString("ZM11")));
    // Compared as numbers: a ZM11 at or above the current period means this period's sheet was
    // already sent. traced_ keeps it to one trace line per customer, however many devices it has.
    if (base::valInt(period_) <= base::valInt(last)) {
      if (traced_.insert(customer).second) {
        DEBBUCH("XLS KUNDE " + wholeNumber(customer) + " IST " + last + " SOLL " + period_);
      }
      return;
    }
    Table& tv = *t_.tv;
    const double contract = ts.getNumber("TS16");
    if (!findContract(tv, contract)) return;
    // TV49, TV29 and TV34 are taken from the device's own contract before termsOf may move tv to a
    // pool master; the reading code and interval are then filled in from termsOf.
    const DueCheck ownTerms{0, 0, base::trimBlanks(tv.getString("TV49")) == "J",
                            base::Date::fromJulian(tv.getDate("TV29"))};
    const double secondPrice = tv.getNumber("TV34");
    const std::string contact = zm.getString("ZM07");
    const std::string address(base::trimBlanks(zm.getString("ZM08")));
    const Terms terms = termsOf(t_, ts.getNumber("TS04"), contract);
    DueCheck check = ownTerms;
    check.readingCode = terms.readingCode;
    check.billingInterval = terms.billingInterval;
    // Only at this point is the customer noted, so a customer none of whose devices is due and
    // priced gets no sheet and its ZM1000 entry stays untouched.
    if (!terms.priced || !isDue(check, today_)) return;
    note(customer, entry, contact, address);
    const std::string model = ts.getString("TS12");
    const std::vector<std::string> names = meterNamesOf(model, secondPrice > 0);
    SheetRow row;
    row.device = ts.getNumber("TS04");
    row.deviceText = deviceText(model, ts.getString("TS13"));
    row.location = locationText(
        {ts.getNumber("TS07"), ts.getNumber("TS08"), ts.getString("TS09"), ts.getString("TS11"), ts.getString("TS15")});
    row.due = dueDate(today_);
    // One row per meter name, with meters numbered from 1; row is reused, and only meterText
    // changes between the copies.
    for (size_t n = 0; n < names.size(); ++n) {
      const int meter = static_cast<int>(n + 1);
      row.meterText = meterText(meter, names[n]);
      rows_.push_back({sortKey(customer, model, row.device, meter), customer, row});
    }
  }

  // The first due device wins: a customer keeps the entry, contact and address noted with it, and
  // later devices only add rows.
  void note(double customer, uint32_t entry, const std::string& contact, const std::string& address) {
    for (const Customer& c : customers_) {
      if (c.number == customer) return;
    }
    customers_.push_back({customer, entry, contact, address, salutation(contact)});
  }

  Tables& t_;
  base::Date today_;
  std::string period_;
  std::set<double> traced_;
  std::vector<Customer> customers_;
  std::vector<Row> rows_;
};

// ZM11 and ZM12 of the customer's entry after its mail; left as it was when the entry cannot be locked.
void noteOutcome(Table& zm, const Customer& customer, bool sent, const std::string& period) {
  // The record is checked to still belong to this customer before it is locked. ZM11 is emptied on
  // failure, so the next run's period check takes the customer again.
  zm.gotoRecord(customer.entry);
  if (zm.eof() || zm.getNumber("ZM04") != customer.number || !zm.rlock()) return;
  zm.putString("ZM11", sent ? period : "");
  zm.putNumber("ZM12", sent ? 2 : 3);
  zm.unlock();
}

}  // namespace

// Returns true in every case, even when the template is missing; failures show only in the trace,
// the log and ZM1000.
bool XLSSEND() {
  CallerArea caller;
  sendqueue::MailSession session;
  net::EMAIL& mail = session.mail();
  const std::string sender = senderAddress();
  const std::string copy = GETINI("MELDUNG", "COPY", "");
  // Any value starting with YES in any case turns on the test run, e.g. "yes please".
  const bool testRun = base::upperAscii(GETINI("MELDUNG", "TEST", "")).starts_with("YES");
  const std::string testAddress = GETINI("MELDUNG", "TESTTO", "");
  const base::Date today = tool::today();
  const std::string period = periodOf(today);
  DEBBUCH("XLS START");
  const std::string templatePath = xlsFile("meldung.xls");
  if (!platform::path::exists(templatePath) || platform::path::isFolder(templatePath)) {
    DEBBUCH("XLS ERROR");
    return true;
  }
  const std::string text = mailTemplate();
  {
    Tables t;
    if (t.ok()) {
      Run run(t, today);
      run.collect();
      if (!run.empty()) {
        std::vector<Sheet> sheets;
        // sheets and run.customers() share indexes, which the send loop below relies on.
        for (const Customer& c : run.customers()) sheets.push_back({sheetPath(c.number), run.rowsOf(c.number), false});
        for (size_t n = 0; n < sheets.size(); ++n) {
          for (const SheetRow& row : sheets[n].rows) {
            DEBBUCH("XLS " + std::to_string(n + 1) + " " + insertText(row));
          }
        }
        // All sheets are made in one call, before any mail is sent.
        makeSheets(templatePath, sheets);
        // A test run without TESTTO sends nothing: every customer is logged as not sent and marked
        // failed in ZM1000.
        if (testRun && testAddress.empty()) DEBBUCH("XLS ERROR [MELDUNG] TESTTO");
        for (size_t n = 0; n < sheets.size(); ++n) {
          const Customer& c = run.customers()[n];
          bool sent = false;
          if (!sheets[n].made) {
            DEBBUCH("XLS ERROR " + sheets[n].path);
          } else if (!testRun || !testAddress.empty()) {
            std::string subjectAddress = c.address;
            for (size_t at = subjectAddress.find('@'); at != std::string::npos; at = subjectAddress.find('@', at)) {
              subjectAddress.replace(at, 1, "(at)");
            }
            startMessage(mail);
            mail.SetFrom(sender);
            mail.SetSubject("Zaehlerstandsmeldung an " + subjectAddress);
            mail.SetData(mailText(text, c.salutation));
            // In a test run every sheet goes to TESTTO instead of the customer.
            mail.AddTo(testRun ? testAddress : c.address);
            if (!copy.empty()) mail.AddBc(copy);
            mail.AddAttach(sheets[n].path);
            sent = mail.Send();
          }
          LOGBUCH("Mail k" + customerDigits(c.number) + ".xls " + c.address + "  XLS Tabelle - 1 Seite(n) " +
                  (sent ? "versendet" : "nicht versendet"));
          // Called whether or not the mail went out, so failures are recorded too.
          noteOutcome(*t.zm, c, sent, period);
        }
      }
    }
  }
  DEBBUCH("XLS ENDE");
  return true;
}

}  // namespace tool::meters
