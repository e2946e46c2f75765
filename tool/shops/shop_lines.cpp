// The line pass of a shop database import: each new invoice line of the shop becomes a position of an
// order or invoice document, with its article created when the office does not know it yet.
#include <cmath>
#include <cstdio>
#include <map>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "tool/logs.h"
#include "tool/memo_lines.h"
#include "tool/office_table.h"
#include "tool/shops/shop_import.h"
#include "tool/shops/shops.h"

namespace tool::shops {

namespace {

using platform::dbf::Table;
using platform::dbf::Value;

// The position number has two digits: a document holds at most 99 positions.
constexpr int kMaxPosition = 99;

// ROUND(n, 2): the prices are stored to the cent.
double round2(double n) { return base::xbaseRound(n, 2); }

// One shop line as the pass works it, with the price already split into net and gross; the
// customer is held as a number, the way KS04 is stored.
struct Line {
  long id = 0;
  double customer = 0;
  std::string time;
  std::string article;
  std::string text;
  double net = 0;
  double gross = 0;
  // Stays 1 for a shop without quantities.
  double quantity = 1;
  std::string invoice;  // empty for an order line
};

// Reads one result row by column name. Gross shops round the price first and derive the net from
// it: 11.90 at a rate of 19 gives 11.90 * 100 / 119 = 10.00. Other shops use the price as both net
// and gross.
Line lineOf(const ShopProfile& shop, const ReferenceValues& refs, const platform::mysql::Result& r, const Row& row) {
  // A column the result lacks, or a row too short for it, reads as an empty value.
  auto value = [&](const char* column) -> platform::mysql::Value {
    const int i = r.column(column);
    return i < 0 || static_cast<size_t>(i) >= row.size() ? platform::mysql::Value() : row[static_cast<size_t>(i)];
  };
  Line line;
  line.id = static_cast<long>(value("id").integer());
  line.customer = value("user_id").number();
  line.time = value("zeit").text();
  line.article = trimmedText(value("artnr"));
  line.text = trimmedText(value("bezeichnung"));
  const double price = value("preis").number();
  if (shop.grossPrices) {
    line.gross = round2(price);
    line.net = round2(line.gross * 100.0 / (100.0 + refs.vatRate));
  } else {
    line.net = price;
    line.gross = price;
  }
  if (shop.quantities) line.quantity = static_cast<double>(value("anzahl").integer());
  // An rg_nr of "0" or "" has number 0 and leaves the line an order line.
  if (shop.invoices && value("rg_nr").number() != 0) line.invoice = trimmedText(value("rg_nr"));
  return line;
}

// Copies one field in the type of its source: numbers as numbers, dates through their Julian day,
// anything else as text. When the source has no such field the target is left as it is.
void copy(Table& to, std::string_view name, const Table& from, std::string_view fromName) {
  if (from.fieldIndex(fromName) < 0) return;
  const Value v = from.getField(fromName);
  switch (v.type) {
    case Value::Type::kNumeric: put(to, name, v.number); return;
    case Value::Type::kDate: put(to, name, base::Date::fromJulian(v.julian)); return;
    default: put(to, name, std::string_view(fieldText(from, fromName)));
  }
}

// The position key: the document number as seven digits, "-00", the position as two digits.
std::string positionKey(double document, int position) {
  // E.g. document 7001 and position 2 give "0007001-0002"; the document number is rounded to a
  // whole number first.
  char key[32];
  std::snprintf(key, sizeof key, "%07lld-00%02d", static_cast<long long>(std::llround(document)), position);
  return key;
}

// Works the lines in result order: article, customer, document, then position. The tables stay
// open for the whole pass, and the maps count lines per customer and per invoice for this run
// only.
class LinePass {
 public:
  LinePass(const ShopProfile& shop, const ReferenceValues& refs, Table& ks, Table& li, Table& ai, Table& as, Table& ap,
           Table& la, RunCounts& counts)
      : shop_(shop), refs_(refs), ks_(ks), li_(li), ai_(ai), as_(as), ap_(ap), la_(la), counts_(counts) {}

  // False when the line could not be worked (a lock or an append failed): the pass ends before it.
  bool work(const Line& line) {
    if (!findArticle(line)) return false;
    // A found customer also leaves ks_ standing on that record, so the KS fields that newDocument
    // and addPosition copy are that customer's.
    const bool haveCustomer = seekExact(ks_, Value::numeric(line.customer));
    if (!haveCustomer) {
      // The customer pass makes every shop user a customer; one it could not make is named here.
      DEBBUCH("ERROR " + std::string(shop_.name) + " Kunde " + wholeNumber(line.customer) + " fehlt");
    }
    int position = 0;
    // On success as_ stands on the chosen document, which stays locked until after addPosition.
    if (!chooseDocument(line, haveCustomer, position)) return false;
    const bool done = addPosition(line, position);
    // The document is unlocked whether or not the position was written.
    as_.unlock();
    return done;
  }

 private:
  // Looks the article up by the lower-cased search name and takes the whole name only: "kel-A-1"
  // becomes "kel-a-1" and does not hit "kel-a-10". A new article is numbered from LI1000. On
  // success la_ stands on the found or new article, which addPosition copies from.
  bool findArticle(const Line& line) {
    const std::string searchName = shop_.articlePrefix + line.article;
    if (seekExact(la_, Value::character(base::lowerAscii(searchName)))) return true;
    const std::optional<long> number = takeNumber(li_);
    if (!number) {
      DEBBUCH("ERROR " + std::string(shop_.name) + " LOCK LI1000");
      return false;
    }
    if (!appendBlank(la_)) return false;
    // The description is split into lines of 30, e.g. "Kopierpapier DIN A4 weiss 80 g" and "je 500
    // Blatt im Karton".
    const std::vector<std::string> text = memoLines(line.text, 30);
    put(la_, "LA00", "AUTOIMPORT");
    put(la_, "LA01", today());
    put(la_, "LA04", static_cast<double>(*number));
    put(la_, "LA05", searchName);
    put(la_, "LA06", text.size() > 0 ? text[0] : std::string());
    put(la_, "LA07", text.size() > 1 ? text[1] : std::string());
    put(la_, "LA09", shop_.groupText);
    put(la_, "LA10", shop_.groupText);
    put(la_, "LA20", 1.0);
    put(la_, "LA21", "Stck");
    for (const char* field : {"LA22", "LA23", "LA24", "LA33"}) put(la_, field, line.net);
    put(la_, "LA25", 1.0);
    put(la_, "LA26", static_cast<double>(shop_.taxClass));
    for (const char* field : {"LA28", "LA29", "LA30", "LA31"}) put(la_, field, "J");
    // LA34 holds the gross price for gross shops and the net for the others.
    put(la_, "LA34", shop_.grossPrices ? line.gross : line.net);
    la_.unlock();
    return true;
  }

  // Stands on the line's document, locked, and sets its position number.
  bool chooseDocument(const Line& line, bool haveCustomer, int& position) {
    // An order line's position is its count for the customer in this run, raised past the AS40 of
    // an existing order: AS40 of 3 gives position 4. An invoice line's position comes from its
    // count within the invoice number alone.
    bool found = false;
    std::string kind;
    if (line.invoice.empty()) {
      kind = "A";
      const long customer = std::lround(line.customer);
      position = ++orderLines_[customer];
      const Value key = Value::character("A" + std::to_string(customer));
      // Order 4 is AS1004, kind plus customer number.
      as_.setOrder(4);
      found = seekExact(as_, key);
      // A full order, with AS40 of 99, pushes the position to 100, which the loop below passes on.
      if (found && fieldNumber(as_, "AS40") >= position) position = std::lround(fieldNumber(as_, "AS40")) + 1;
      // A full document passes the line on to a later one of the customer, or to a new one.
      while (found && position > kMaxPosition) {
        found = nextExact(as_, key);
        if (found) position = std::lround(fieldNumber(as_, "AS40")) + 1;
      }
      // When no later order of the customer exists, the new document starts at position 1.
      if (!found && position > kMaxPosition) position = 1;
    } else {
      kind = "R";
      // E.g. the 100th line of an invoice: further = 99 / 99 = 1 and position = 99 % 99 + 1 = 1,
      // so it goes to the second document of that number.
      const int count = ++invoiceLines_[line.invoice];
      // Lines beyond the 99th go on in further documents of the same invoice number.
      const int further = (count - 1) / kMaxPosition;
      position = (count - 1) % kMaxPosition + 1;
      const Value key = Value::character(line.invoice);
      // Order 6 is AS1006, the invoice number AS05.
      as_.setOrder(6);
      found = seekExact(as_, key);
      for (int i = 0; found && i < further; ++i) found = nextExact(as_, key);
    }
    // A found document is locked, waiting for the lock; a failure logs its number and ends the
    // pass.
    if (found) {
      if (lockWaiting(as_)) return true;
      DEBBUCH("ERROR " + std::string(shop_.name) + " LOCK AS1000 " + fieldTrimmed(as_, "AS04"));
      return false;
    }
    return newDocument(line, kind, haveCustomer);
  }

  // Takes the next number from AI1000 and appends the document. All its dates except AS01 come
  // from the line's Unix time through UNIXTTOD. Customer fields are copied from where ks_ stands.
  bool newDocument(const Line& line, const std::string& kind, bool haveCustomer) {
    const std::optional<long> number = takeNumber(ai_);
    if (!number) {
      DEBBUCH("ERROR " + std::string(shop_.name) + " LOCK AI1000");
      return false;
    }
    if (!appendBlank(as_)) return false;
    const base::Date date = UNIXTTOD(line.time);
    put(as_, "AS00", "AUTOIMPORT");
    put(as_, "AS01", today());
    put(as_, "AS04", static_cast<double>(*number));
    put(as_, "AS06", line.customer);
    copy(as_, "AS07", ks_, "KS07");
    put(as_, "AS08", line.customer);
    copy(as_, "AS09", ks_, "KS07");
    put(as_, "AS10", kind);
    if (kind == "R") {
      put(as_, "AS05", line.invoice);
      put(as_, "AS13", date);
    }
    put(as_, "AS11", date);
    copy(as_, "AS25", ks_, "KS26");
    put(as_, "AS27", "R");
    copy(as_, "AS28", ks_, "KS21");
    put(as_, "AS29", date);
    put(as_, "AS31", date);
    put(as_, "AS32", shop_.branchText);
    put(as_, "AS33", static_cast<double>(shop_.branchNumber));
    put(as_, "AS41", static_cast<double>(shop_.branchNumber));
    // KS34 only moves forward, e.g. to 20231115 for an invoice of that day. A lock failure on
    // KS1000 is only traced, and the document still stands.
    if (shop_.setsLastInvoice && kind == "R" && haveCustomer && date > fieldDate(ks_, "KS34")) {
      if (ks_.rlock()) {
        put(ks_, "KS34", date);
        ks_.unlock();
      } else {
        DEBBUCH("ERROR " + std::string(shop_.name) + " LOCK KS1000 " + wholeNumber(line.customer));
      }
    }
    return true;
  }

  // Writes the position under its key and adds it to the document's totals. A key already present
  // counts as imported before: it returns true without counting or touching the totals, so lines
  // read again are not booked twice.
  bool addPosition(const Line& line, int position) {
    const std::string key = positionKey(fieldNumber(as_, "AS04"), position);
    if (seekExact(ap_, Value::character(key))) return true;  // imported before
    if (!appendBlank(ap_)) return false;
    ++counts_.positions;
    // With quantities the position value is quantity times net, e.g. 3 * 10 = 30.
    const double value = shop_.quantities ? line.quantity * line.net : line.net;
    put(ap_, "AP00", "AUTOIMPORT");
    put(ap_, "AP01", today());
    put(ap_, "AP04", key);
    put(ap_, "AP05", static_cast<double>(position));
    copy(ap_, "AP07", la_, "LA04");
    copy(ap_, "AP08", la_, "LA05");
    copy(ap_, "AP09", la_, "LA06");
    copy(ap_, "AP10", la_, "LA07");
    copy(ap_, "AP11", la_, "LA21");
    put(ap_, "AP12", 1.0);
    put(ap_, "AP13", line.quantity);
    put(ap_, "AP15", 0.0);
    put(ap_, "AP16", line.net);
    put(ap_, "AP18", value);
    if (shop_.quantities) put(ap_, "AP19", 1.0);
    put(ap_, "AP20", shop_.groupText);
    copy(ap_, "AP21", la_, "LA09");
    copy(ap_, "AP22", la_, "LA10");
    copy(ap_, "AP23", ks_, "KS26");
    put(ap_, "AP25", "R");
    put(ap_, "AP26", 7.0);
    put(ap_, "AP27", 1.0);
    // AP31 takes LA22 when the article's LA25 is 1, else LA23; an article with an empty LA25 and
    // LA23 gives 0.
    copy(ap_, "AP31", la_, fieldNumber(la_, "LA25") == 1 ? "LA22" : "LA23");
    ap_.unlock();

    // AS40 takes this position's number, which chooseDocument set above any position already
    // there.
    put(as_, "AS40", static_cast<double>(position));
    // Gross shops sum net and gross apart and keep the tax as their difference: 30 and 35.70 give
    // an AS20 of 5.70. Other shops put the same net sum in AS16, AS22 and AS23.
    if (shop_.grossPrices) {
      const double net = fieldNumber(as_, "AS16") + line.net * line.quantity;
      const double gross = fieldNumber(as_, "AS23") + line.gross * line.quantity;
      put(as_, "AS16", net);
      put(as_, "AS22", net);
      put(as_, "AS23", gross);
      put(as_, "AS20", gross - net);
    } else {
      const double net = fieldNumber(as_, "AS16") + value;
      put(as_, "AS16", net);
      put(as_, "AS22", net);
      put(as_, "AS23", net);
    }
    return true;
  }

  const ShopProfile& shop_;
  const ReferenceValues& refs_;
  Table& ks_;
  Table& li_;
  Table& ai_;
  Table& as_;
  Table& ap_;
  Table& la_;
  RunCounts& counts_;
  std::map<long, int> orderLines_;           // order lines per customer in this run
  std::map<std::string, int> invoiceLines_;  // lines per invoice number in this run
};

}  // namespace

// With no rows no table is opened and the mark stays. Any table that will not open ends the run
// before the first line, again keeping the mark.
long importLines(const ShopProfile& shop, const ReferenceValues& refs, const platform::mysql::Result& lines,
                 long lastId, Table& ks, RunCounts& counts) {
  if (lines.rows.empty()) return lastId;
  OfficeTable li("LI1000");
  OfficeTable ai("AI1000");
  // The documents open on order 4, AS1004.
  OfficeTable as("AS1000", {"AS1001", "AS1002", "AS1003", "AS1004", "AS1005", "AS1006", "AS1007", "AS1008"}, 4,
                 MissingIndex::kTraced);
  OfficeTable ap("AP1000", {"AP1001", "AP1002", "AP1003"}, 1, MissingIndex::kTraced);
  OfficeTable la("LA1000", {"LA1001", "LA1002", "LA1003", "LA1004", "LA1005"}, 1, MissingIndex::kTraced);
  for (auto [table, name] :
       {std::pair{&li, "LI1000"}, {&ai, "AI1000"}, {&as, "AS1000"}, {&ap, "AP1000"}, {&la, "LA1000"}}) {
    if (!table->ok()) {
      // The lines stay unread until the tables can be opened.
      DEBBUCH("ERROR " + std::string(shop.name) + " DBFOPEN " + name);
      return lastId;
    }
  }
  LinePass pass(shop, refs, ks, *li, *ai, *as, *ap, *la, counts);
  for (const Row& row : lines.rows) {
    const Line line = lineOf(shop, refs, lines, row);
    // The first line that fails ends the pass, so lastId only moves past lines worked through:
    // with AI1000 locked on the first line it stays at its old value.
    if (!pass.work(line)) break;
    lastId = line.id;
  }
  return lastId;
}

}  // namespace tool::shops
