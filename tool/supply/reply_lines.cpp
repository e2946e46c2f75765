// Order lines of the replies in OL1000, the delivered-in-full test, and the delivery date and number on
// the order document.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "platform/dbf/table.h"
#include "platform/file/file.h"
#include "tool/convert.h"
#include "tool/logs.h"
#include "tool/run_settings.h"
#include "tool/supply/supply.h"
#include "tool/supply/supply_files.h"
#include "tool/tool_paths.h"

namespace tool::supply {

using platform::dbf::Table;
using platform::dbf::Value;

namespace {

// Right-aligns a quantity or price in ten columns for traces. Whole numbers get no decimals and
// others get two, so 3 prints as "3" and 4.5 as "4.50", each padded to ten.
std::string numberText(double n) {
  char text[40];
  if (n == std::floor(n)) {
    std::snprintf(text, sizeof text, "%10.0f", n);
  } else {
    std::snprintf(text, sizeof text, "%10.2f", n);
  }
  return text;
}

// The delivery part of an OL04 key, as three digits with leading zeros: 1 gives "001" and 901
// gives "901".
std::string sequenceText(int sequence) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", sequence);
  return text;
}

// Quantities summed per article; an article counts for a listed one that begins with it.
struct ArticleSums {
  struct Sum {
    std::string article;
    double ordered = 0;
    double delivered = 0;
  };
  std::vector<Sum> sums;

  // Returns the first listed sum whose article begins with the trimmed, lower-cased article, else
  // appends a new one. A blank article therefore lands on the first listed sum. The reference
  // stays valid only until the next append.
  Sum& of(const std::string& rawArticle) {
    const std::string article = base::lowerAscii(base::trimBlanks(rawArticle));
    for (Sum& s : sums) {
      if (s.article.starts_with(article)) return s;
    }
    sums.push_back({article, 0, 0});
    return sums.back();
  }
  bool anyOrdered() const {
    return std::any_of(sums.begin(), sums.end(), [](const Sum& s) { return s.ordered != 0; });
  }
};

}  // namespace

// Parses one reply file and writes each entry as an OL1000 line. It returns one result per order
// reference that is not a prefix of an earlier result's reference, in sorted reference order.
std::vector<OrderResult> FTPLIEF(std::string_view file, std::string_view code, int mode) {
  std::vector<OrderResult> results;
  OfficeTable ol("OL1000", {"OL1001"}, 1);
  if (!ol.ok()) return results;
  const std::string path(file);
  // Folder, name and extension serve the trace only. A file name without a dot keeps the whole
  // name and gets an empty extension.
  const size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string fileName = path.substr(folder.size());
  const size_t dot = fileName.rfind('.');
  const std::string name = fileName.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
  DEBBUCH("SCAN FILE |" + folder + "|" + name + "|" + extension + "|");
  DAT2TYP(path, code == "B" ? kUtf8ToOem : 0);

  std::vector<ReplyEntry> entries =
      parseReply(platform::file::readAll(toolPath(path)).value_or(""), code, mode, fileName);
  // The stable sort groups entries by order reference while each group keeps the order it had in
  // the file.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ReplyEntry& a, const ReplyEntry& b) { return a.orderReference < b.orderReference; });

  std::vector<std::string> keys;  // the line key of each result
  for (const ReplyEntry& e : entries) {
    if (runSettings().NTEST > 1) {
      DEBBUCH("RET " + std::string(code) + " " + e.article + numberText(e.price) + numberText(e.quantity) + "|" +
              e.supplierReference + "|" + e.orderReference + "|" + base::dtoc(e.date) + "|");
    }
    if (e.orderReference.empty() || base::trimBlanks(e.article).starts_with("LIEFERANTENINFO")) continue;
    size_t at = 0;
    while (at < results.size() && !results[at].reference.starts_with(e.orderReference)) ++at;
    if (at == results.size()) {
      OrderResult r{0, 0, true, e.orderReference};
      const std::string& ref = e.orderReference;
      // The character at index 3 chooses the number. "100-0001234" gives 1234, and its delivery
      // date goes to the order through LI2AU. "123/0004567" gives -4567. Anything else is read
      // whole, with sequence 900 and apply false.
      const char separator = ref.size() > 3 ? ref[3] : '\0';
      if (separator == '-') {
        r.number = static_cast<long>(base::val(ref.substr(4)));
        if (r.number != 0 && !e.date.empty()) {
          const bool written = LI2AU(r.number, e.date, e.supplierReference);
          DEBBUCH("AUFTRAG " + orderText(r.number) + " LIEFERUNG AM " + base::dtoc(e.date) +
                  (written ? " OK" : " ERROR"));
        }
      } else if (separator == '/') {
        r.number = -static_cast<long>(base::val(ref.substr(4)));
      } else {
        r.number = static_cast<long>(base::val(ref));
        r.sequence = 900;
        r.apply = false;
      }
      // Mode 1 moves the sequence to 1 or 901. Mode 0 keeps 0, so confirmations write "000" lines,
      // which FTPVOLL sums as ordered.
      r.sequence += mode == 1 ? 1 : 0;
      std::string key = orderText(r.number) + sequenceText(r.sequence);
      // Order 1234 with "0001234001" and "0001234002" already in OL1000 ends at "0001234003". At
      // most 901 steps are taken.
      if (mode == 1 && r.sequence != 901) {
        // A new delivery takes the first free number from "001".
        for (int tries = 0; tries < 901 && ol->seek(key); ++tries) {
          ++r.sequence;
          key = orderText(r.number) + sequenceText(r.sequence);
        }
      }
      results.push_back(r);
      keys.push_back(key);
    }
    // All entries of one result are written under the same key, with today in both OL01 and OL06.
    ol.appendRecord({{"OL00", Value::character(onlineOrigin())},
                     {"OL01", Value::date(today().julian())},
                     {"OL04", Value::character(keys[at])},
                     {"OL05", Value::character(e.supplierReference)},
                     {"OL06", Value::date(today().julian())},
                     {"OL07", Value::character(e.article)},
                     {"OL08", Value::numeric(e.price)},
                     {"OL09", Value::numeric(e.quantity)}});
  }
  return results;
}

// Ordered quantities come from OL1000 "000" lines. Without them they come from AP1000 positions
// for a positive order, else from LP1000 lines. Delivered quantities come from OL1000 lines with a
// delivery number above zero. The order is complete when no article was ordered more than
// delivered.
bool FTPVOLL(long order) {
  const std::string orderKey = orderText(order);
  ArticleSums sums;
  {
    // The scope ends this OL1000 handle before the second one below is opened.
    OfficeTable ol("OL1000", {"OL1001"}, 1);
    if (!ol.ok()) return false;
    const std::string ordered = orderKey + "000";
    for (ol->seek(ordered); !ol->eof() && ol->getString("OL04").starts_with(ordered); ol->skip()) {
      sums.of(ol->getString("OL07")).ordered += fieldNumber(*ol, "OL09");
    }
  }
  if (!sums.anyOrdered() && order > 0) {
    OfficeTable ap("AP1000", {"AP1001"}, 1);
    if (ap.ok()) {
      const std::string position = orderKey + "-00";
      // Positions with AP07 zero are skipped for every installation; installation "0052" also
      // skips those whose AP21 begins with "020".
      const bool installation52 = runSettings().CIDNR == "0052";
      for (ap->seek(position); !ap->eof() && ap->getString("AP04").starts_with(position); ap->skip()) {
        if (fieldNumber(*ap, "AP07") == 0) continue;
        if (installation52 && ap->getString("AP21").starts_with("020")) continue;
        sums.of(ap->getString("AP08")).ordered += fieldNumber(*ap, "AP13");
      }
    }
  } else if (!sums.anyOrdered()) {
    OfficeTable lp("LP1000", {"LP1001"}, 1);
    if (lp.ok()) {
      char key[40];
      // Order -1234 seeks "   1234 0". The scan stops at the first line of another order or with a
      // nonzero LP20.
      std::snprintf(key, sizeof key, "%7ld 0", -order);
      for (lp->seek(std::string_view(key)); !lp->eof(); lp->skip()) {
        if (fieldNumber(*lp, "LP04") != static_cast<double>(-order) || fieldNumber(*lp, "LP20") != 0) break;
        sums.of(lp->getString("LP08")).ordered += fieldNumber(*lp, "LP12");
      }
    }
  }
  if (!sums.anyOrdered()) return false;
  {
    OfficeTable ol("OL1000", {"OL1001"}, 1);
    if (!ol.ok()) return false;
    bool any = false;
    for (ol->seek(orderKey); !ol->eof() && ol->getString("OL04").starts_with(orderKey); ol->skip()) {
      any = true;
      // The scan takes every line of the order, "000" included, but only keys whose three
      // characters after the number are above zero add to delivered. An order with no OL1000 line
      // at all counts as not complete.
      if (const std::string key = ol->getString("OL04"); key.size() > 7 && base::val(key.substr(7, 3)) > 0)
        sums.of(ol->getString("OL07")).delivered += fieldNumber(*ol, "OL09");
    }
    if (!any) return false;
  }
  // Articles that were only delivered keep ordered at 0 and never fail. For example, 5 ordered
  // with 3 delivered under "001" and 2 under "002" is complete.
  bool complete = true;
  for (const ArticleSums::Sum& s : sums.sums) {
    DEBBUCH("TEST " + orderKey + " " + s.article + numberText(s.delivered) + numberText(s.ordered));
    if (s.ordered > s.delivered) complete = false;
  }
  return complete;
}

// Writes the delivery date into AS12 of the order and returns only whether that write succeeded. A
// nonblank supplier reference also goes into note AA05 of the order's AA1000 record, which is
// appended first when missing.
bool LI2AU(long order, base::Date date, std::string_view supplierReference) {
  OfficeTable as("AS1000", {"AS1001", "AS1002", "AS1003", "AS1004", "AS1005", "AS1006", "AS1007", "AS1008"}, 5);
  if (!as.ok()) return false;
  bool written = false;
  if (as->seek(Value::numeric(static_cast<double>(order)))) {
    written = changeLocked(*as, {{"AS12", Value::date(date.julian())}});
  }
  const std::string reference = base::trimBlanks(supplierReference);
  OfficeTable aa("AA1000", {"AA1001"}, 1);
  if (!reference.empty() && aa.ok()) {
    const Value key = Value::numeric(static_cast<double>(order));
    if (!aa->seek(key)) {
      aa.appendRecord({{"AA00", Value::character("AUTOIMPORT")},
                       {"AA01", Value::date(today().julian())},
                       {"AA04", Value::numeric(static_cast<double>(order))}});
    }
    // This seek finds either the existing record or the one just appended.
    if (aa->seek(key)) {
      const std::string old = fieldTrimmed(*aa, "AA05");
      std::string note;
      if (old.empty()) {
        note = "OL #" + reference;
      } else {
        // An empty note becomes "OL #R2", "OL #R1" becomes "OL #R1/#R2" and "Memo" becomes "Memo
        // OL #R2". A result over 30 characters starts over as "OL #R2".
        note = old + (old.find("OL #") != std::string::npos ? "/#" : " OL #") + reference;
      }
      if (note.size() > 30) note = "OL #" + reference;
      changeLocked(*aa, {{"AA05", Value::character(note)}});
    }
  }
  return written;
}

// Records each line of an order file as an ordered "000" line in OL1000, and returns false on
// every path.
bool SHARSAVE(std::string_view orderFile) {
  OfficeTable ol("OL1000", {"OL1001"}, 1);
  const std::optional<std::string> content = platform::file::readAll(toolPath(orderFile));
  if (!ol.ok() || !content) return false;
  for (const std::string& line : textLines(*content)) {
    // Columns are fixed. A '-' at index 33 makes the seven characters from index 34 a positive
    // number, and anything else makes it negative. The article is 16 characters from index 45 and
    // the quantity 5 from index 61; each is empty when the line is too short.
    if (line.size() < 34) continue;
    const long n = static_cast<long>(base::val(line.substr(34, 7)));
    const long order = line[33] == '-' ? n : -n;
    ol.appendRecord({{"OL00", Value::character(onlineOrigin())},
                     {"OL01", Value::date(today().julian())},
                     {"OL04", Value::character(orderText(order) + "000")},
                     {"OL07", Value::character(line.size() > 45 ? line.substr(45, 16) : std::string())},
                     {"OL09", Value::numeric(base::val(line.size() > 61 ? line.substr(61, 5) : std::string()))}});
  }
  return false;
}

}  // namespace tool::supply
