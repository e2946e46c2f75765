// The suppliers' reply formats: ALKA deliveries, Spicers confirmations and invoices, BUERORING XML.
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "tool/logs.h"
#include "tool/supply/supply.h"
#include "tool/supply/supply_files.h"

namespace tool::supply {

namespace {

// parseReply keeps only this many lines, counted after the text is split.
constexpr size_t kMaxLines = 1000;

std::string from(std::string_view line, size_t position) {
  // Gives the trimmed rest of the line from a 1-based position, so from("OR=123", 4) gives "123".
  // A position past the end gives an empty string.
  return position - 1 < line.size() ? base::trimBlanks(line.substr(position - 1)) : std::string();
}

// "yyyy-mm-dd" with the dashes removed, read as yyyymmdd.
base::Date isoDate(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c != '-') digits += c;
  }
  return base::stod(digits);
}

// Reads a number written with a decimal comma, so "3,50" gives 3.5.
double decimalComma(std::string text) {
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  return base::val(text);
}

// Header lines set the order reference, supplier reference and date for every body line after
// them, so one file can hold several bodies. A body line needs six '|' fields: quantity third,
// article fifth, price sixth. DELVRY= always replaces the supplier reference, while SALES_ORDER=
// sets it only while none is set.
std::vector<ReplyEntry> alkaDeliveries(const std::vector<std::string>& lines) {
  std::vector<ReplyEntry> entries;
  bool body = false;
  std::string reference, supplierReference;
  base::Date date;
  for (const std::string& raw : lines) {
    const std::string line = base::trimBlanks(raw);
    if (line.starts_with("!BODY")) {
      body = true;
    } else if (line.starts_with("!END")) {
      body = false;
    } else if (body) {
      const std::vector<std::string> f = splitFields(line, '|');
      if (f.size() != 6) continue;
      // A fourth field that differs from the article is only traced; the fifth field stays the
      // article.
      if (f[3] != f[4]) DEBBUCH("ALKA DIFF " + reference + " L " + f[3] + " A " + f[4]);
      entries.push_back({f[4], base::val(f[5]), base::val(f[2]), supplierReference, reference, date});
    } else if (line.starts_with("ORDER_REF=")) {
      reference = from(line, 11);
    } else if (line.starts_with("SALES_ORDER=")) {
      if (supplierReference.empty()) supplierReference = from(line, 13);
    } else if (line.starts_with("DELVRY=")) {
      supplierReference = from(line, 8);
    } else if (line.starts_with("DATE=")) {
      date = isoDate(from(line, 6));
    }
  }
  return entries;
}

// The six characters after the last "-" of the name (without extension).
std::string spicersReference(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  const std::string_view name = fileName.substr(0, dot);
  const size_t dash = name.rfind('-');
  // "ACK-0815-123456789.txt" gives "123456", and a name without a dash gives an empty string.
  return dash == std::string_view::npos ? std::string() : std::string(name.substr(dash + 1, 6));
}

// Each LP= line starts an entry. LS= and LV= set the quantity and price of the latest entry and
// are ignored before the first LP=. Each entry takes the OR= reference in force when its LP= was
// read, and no entry has a date.
std::vector<ReplyEntry> spicersConfirmation(const std::vector<std::string>& lines, std::string_view fileName) {
  std::vector<ReplyEntry> entries;
  const std::string supplierReference = spicersReference(fileName);
  std::string reference;
  for (const std::string& raw : lines) {
    const std::string line = base::trimBlanks(raw);
    if (line.starts_with("OR=")) {
      reference = from(line, 4);
    } else if (line.starts_with("LP=")) {
      entries.push_back({from(line, 4), 0, 0, supplierReference, reference, {}});
    } else if (line.starts_with("LS=") && !entries.empty()) {
      entries.back().quantity = base::val(from(line, 4));
    } else if (line.starts_with("LV=") && !entries.empty()) {
      entries.back().price = SPICPREIS(from(line, 4));
    }
  }
  return entries;
}

// Each line with at least 14 ';' fields gives one entry. The fields are order reference 2nd,
// article 5th, quantity 6th, price 7th, date 12th and supplier reference 14th.
std::vector<ReplyEntry> spicersInvoice(const std::vector<std::string>& lines) {
  std::vector<ReplyEntry> entries;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = splitFields(line, ';');
    if (f.size() < 14) continue;
    entries.push_back({base::trimBlanks(f[4]), decimalComma(f[6]), decimalComma(f[5]), base::trimBlanks(f[13]),
                       base::trimBlanks(f[1]), base::ctod(f[11])});
  }
  return entries;
}

// The order and supplier IDs are applied to every entry at the end, wherever they appear in the
// file. A delivery end date is read only in mode 1; it dates the current article and every later
// one. Other tags before the first SUPPLIER_AID are ignored.
std::vector<ReplyEntry> bueroring(const std::vector<std::string>& lines, int mode) {
  std::vector<ReplyEntry> entries;
  std::string reference, supplierReference;
  base::Date lastDate;
  for (const std::string& line : lines) {
    const size_t open = line.find('>');
    const size_t close = line.rfind('<');
    // A line needs a '>' before its last '<' to hold a value; any other line is skipped.
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string value = base::trimBlanks(std::string_view(line).substr(open + 1, close - open - 1));
    if (line.find("<ORDER_ID>") != std::string::npos) {
      reference = value;
    } else if (line.find("<SUPPLIER_ORDER_ID>") != std::string::npos) {
      supplierReference = value;
    } else if (line.find("<SUPPLIER_AID>") != std::string::npos) {
      entries.push_back({value, 0, 0, {}, {}, lastDate});
    } else if (entries.empty()) {
      continue;
    } else if (line.find("<QUANTITY>") != std::string::npos) {
      entries.back().quantity = base::val(value);
    } else if (line.find("<PRICE_AMOUNT>") != std::string::npos) {
      entries.back().price = base::val(value);
    } else if (mode == 1 && line.find("<DELIVERY_END_DATE>") != std::string::npos) {
      lastDate = isoDate(value);
      entries.back().date = lastDate;
    }
  }
  for (ReplyEntry& e : entries) {
    e.orderReference = reference;
    e.supplierReference = supplierReference;
  }
  return entries;
}

}  // namespace

std::vector<ReplyEntry> parseReply(std::string_view text, std::string_view code, int mode, std::string_view fileName) {
  std::vector<std::string> lines = textLines(text);
  if (lines.size() > kMaxLines) lines.resize(kMaxLines);
  // ALKA is read only in mode 1. Spicers uses the confirmation format in mode 0 and the invoice
  // format in any other mode. Any other code gives no entries.
  if (code == "A") return mode == 1 ? alkaDeliveries(lines) : std::vector<ReplyEntry>{};
  if (code == "S") return mode == 0 ? spicersConfirmation(lines, fileName) : spicersInvoice(lines);
  if (code == "B") return bueroring(lines, mode);
  return {};
}

double SPICPREIS(std::string_view digits) {
  // Two implied decimals, also for fewer than three digits ("5" is 0.05).
  return base::val(base::trimBlanks(digits)) / 100;
}

}  // namespace tool::supply
