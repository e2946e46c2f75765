// The importers of the shop order files: openTRANS ORDER documents (VSAVE), the flat order layout
// (VSAVE3) and the tagged text orders of the supplier-hosted shop (ASAVE).
#include <cmath>
#include <cstdlib>

#include "base/ascii.h"
#include "base/codepage.h"
#include "base/xbase_number.h"
#include "platform/file/file.h"
#include "platform/xml/xml.h"
#include "tool/convert.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/shops/incoming_order.h"
#include "tool/shops/shops.h"

namespace tool::shops {

namespace {

using platform::xml::Element;

// A number as VAL reads it from an element's text (which may begin with a line end).
double numberOf(std::string_view text) { return base::val(base::trimWhitespace(text)); }

// The character data of the first element of that name below `in`, as code page 850.
std::string textIn(const Element& in, std::string_view name) { return platform::xml::toCp850(in.first(name).text()); }

// Opens MD1000 and returns its MD28 as the full rate and MD29 as the reduced rate. If the table
// cannot be opened it logs with the caller's marker and returns no rates, so the caller stops
// before reading any order file.
std::optional<Rates> readRates(std::string_view marker) {
  OfficeTable md("MD1000");
  if (!md.ok()) {
    DEBBUCH("ERROR " + std::string(marker) + " DBFOPEN MD1000");
    return std::nullopt;
  }
  return Rates{fieldNumber(*md, "MD28"), fieldNumber(*md, "MD29")};
}

// 1 for the full rate, 2 for the reduced one, else 0; compared to the cent, as a rate like 0.19 x 100
// is no exact 19 in binary.
int taxClass(double percent, const Rates& rates) {
  // Both values are scaled by 100 and rounded to whole numbers before comparing, so
  // 19.000000000000004 and 19 both give 1900. The full rate is tested first, so if both rates are
  // equal every match gets class 1.
  const auto same = [](double a, double b) { return std::llround(a * 100) == std::llround(b * 100); };
  if (same(percent, rates.full)) return 1;
  if (same(percent, rates.reduced)) return 2;
  return 0;
}

// On failure the result is empty, and the log line carries the marker, the file name and the
// parser's error text.
std::optional<platform::xml::Document> loadXml(std::string_view file, std::string_view marker) {
  std::string error;
  std::optional<platform::xml::Document> doc = platform::xml::Document::load(std::string(file), &error);
  if (!doc) DEBBUCH("ERROR " + std::string(marker) + " XML " + std::string(file) + " " + error);
  return doc;
}

}  // namespace

// The text is converted from code page 1252 to 850 first, and only then is the entity "&#38;"
// turned into "&".
std::string XML2OEM(std::string_view text) { return base::replaceAll(base::cp1252ToCp850(text), "&#38;", "&"); }

// Each ORDER_ITEM becomes one position, with its article lowercased and trimmed. The address comes
// from DELIVERY_PARTY and the order number from ORDER_INFO. The marker and the reference are both
// plain "VSHOP".
IncomingOrder readOpenTransOrder(const platform::xml::Document& doc, const Rates& rates) {
  IncomingOrder order;
  order.marker = "VSHOP";
  order.reference = "VSHOP";
  for (const Element& item : doc.root().all("ORDER_ITEM")) {
    OrderPosition p;
    p.article = base::lowerAscii(base::trimBlanks(textIn(item, "SUPPLIER_AID")));
    p.quantity = numberOf(item.first("QUANTITY").text());
    p.price = numberOf(item.first("PRICE_AMOUNT").text());
    const Element tax = item.first("TAX");
    // TAX is a fraction here, so 0.19 becomes 19 before it is classed. A TAX element without text
    // leaves the position's class as OrderPosition sets it.
    if (!tax.text().empty()) p.taxClass = taxClass(numberOf(tax.text()) * 100, rates);
    order.positions.push_back(std::move(p));
  }
  const Element party = doc.root().first("DELIVERY_PARTY");
  order.customer = numberOf(party.first("PARTY_ID").text());
  order.name = textIn(party, "NAME");
  order.name2 = textIn(party, "NAME2");
  order.street = textIn(party, "STREET");
  order.country = textIn(party, "COUNTRY");
  order.postCode = textIn(party, "ZIP");
  order.city = textIn(party, "CITY");
  order.orderId = textIn(doc.root().first("ORDER_INFO"), "ORDER_ID");
  order.contact = textIn(party, "CONTACT_NAME");
  return order;
}

// Rates are read before the file is loaded. Either failure returns false without saving; otherwise
// the result is whatever saveOrder reports.
bool VSAVE(std::string_view file) {
  const std::optional<Rates> rates = readRates("VSHOP");
  if (!rates) return false;
  const std::optional<platform::xml::Document> doc = loadXml(file, "VSHOP");
  if (!doc) return false;
  return saveOrder(readOpenTransOrder(*doc, *rates));
}

// Reads the flat layout. Unlike the openTRANS reader, pos_mwst is compared as a percent as it
// stands, and the price is reduced by the position's discount percent.
IncomingOrder readFlatOrder(const platform::xml::Document& doc, const Rates& rates) {
  const Element root = doc.root();
  IncomingOrder order;
  order.marker = "VSHOP";
  for (const Element& position : root.all("position")) {
    OrderPosition p;
    p.article = base::trimBlanks(textIn(position, "pos_artikelnr"));
    p.quantity = numberOf(position.first("pos_menge").text());
    const double discount = numberOf(position.first("pos_rabatt").text());
    // A price of 50 with pos_rabatt 10 is stored as 50 × 90 / 100 = 45. A missing discount reads
    // as 0 and keeps the full price.
    p.price = numberOf(position.first("pos_preis").text()) * (100 - discount) / 100;
    p.taxClass = taxClass(numberOf(position.first("pos_mwst").text()), rates);
    order.positions.push_back(std::move(p));
  }
  order.customer = numberOf(root.first("kdnr").text());
  order.name = textIn(root, "firma1");
  order.name2 = textIn(root, "firma2");
  order.street = textIn(root, "strasse");
  order.postCode = textIn(root, "plz");
  order.city = textIn(root, "ort");
  const std::string surname = base::trimBlanks(textIn(root, "nachname"));
  const std::string firstName = base::trimBlanks(textIn(root, "vorname"));
  // This depends on whether a nachname element is found, not on its text, so an empty surname
  // still sets it.
  order.withReference = static_cast<bool>(root.first("nachname"));
  // With no first name, the contact is "Herr" followed by the surname. A surname alone still leads
  // with "Herr ".
  order.contact = firstName.empty() ? "Herr " + surname : firstName + " " + surname;
  // The building goes with the cost centre: both tell where in the customer's house the order goes.
  order.costCentre = base::trimBlanks(textIn(root, "kostenstelle") + " " + textIn(root, "gebaeude"));
  order.orderId = textIn(root, "kundenbestellnr");
  const std::string document = base::trimBlanks(textIn(root, "belegnr"));
  // With no belegnr the reference is "VSHOP"; with one, it is "VSHOP " followed by the document
  // number.
  order.reference = document.empty() ? "VSHOP" : "VSHOP " + document;
  return order;
}

bool VSAVE3(std::string_view file) {
  const std::optional<Rates> rates = readRates("VSHOP");
  if (!rates) return false;
  const std::optional<platform::xml::Document> doc = loadXml(file, "VSHOP");
  if (!doc) return false;
  return saveOrder(readFlatOrder(*doc, *rates));
}

// Parses the text line by line. A line ending in "\r" loses that character, and each KEY= prefix
// sets one field. Lines that match no key are read as item lines only while in item mode. That
// mode starts on, so untagged lines before any !BODY count as items, and lines after !END are
// ignored until the next !BODY.
IncomingOrder readTextOrder(std::string_view text) {
  IncomingOrder order;
  order.marker = "ALKA";
  std::string customer, reference;
  bool items = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // For a last line without a line end, end equals the size and start passes it, which ends the
    // loop. A trailing "\n" adds no empty line.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto value = [&](std::string_view key) -> std::optional<std::string> {
      if (line.substr(0, key.size()) != key) return std::nullopt;
      return std::string(line.substr(key.size()));
    };
    if (auto v = value("DELV_KDNR=")) {
      customer = *v;
    } else if (auto v = value("SH_EXTERNAL_ACCOUNT_ID_1=")) {
      customer = *v;
    } else if (auto v = value("DELV_NAM1=")) {
      order.name = *v;
    } else if (auto v = value("DELV_STR=")) {
      order.street = *v;
    } else if (auto v = value("DELV_STR_NR=")) {
      // The house number is appended after a space. A DELV_STR that comes after it replaces the
      // whole street, number included.
      order.street += " " + *v;
    } else if (auto v = value("DELV_PCODE=")) {
      order.postCode = *v;
    } else if (auto v = value("DELV_CITY=")) {
      order.city = *v;
    } else if (auto v = value("ORDER_REF=")) {
      reference = *v;
    } else if (auto v = value("SH_ORDER_CONTACT=")) {
      order.contact = *v;
    } else if (auto v = value("SH_ASSIGNED_COSTCENTERT=")) {
      order.costCentre = *v;
    } else if (line.starts_with("!END")) {
      items = false;
    } else if (line.starts_with("!BODY")) {
      items = true;
    } else if (items) {
      std::vector<std::string_view> fields;
      // Splits on "|", so "a|2|x|art7" gives four fields, a quantity of 2 and the article "art7".
      // Lines with fewer than four fields are dropped, and every item gets tax class 1.
      for (size_t from = 0;;) {
        const size_t bar = line.find('|', from);
        fields.push_back(line.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
        if (bar == std::string_view::npos) break;
        from = bar + 1;
      }
      if (fields.size() >= 4) {
        OrderPosition p;
        p.quantity = numberOf(fields[1]);
        p.article = std::string(fields[3]);
        p.taxClass = 1;
        order.positions.push_back(std::move(p));
      }
    }
  }
  order.customer = numberOf(customer);
  order.reference = reference.empty() ? "ALKASHOP" : "ALKASHOP " + reference;
  return order;
}

// DAT2TYP with kUtf8ToOem is run on the file before its contents are read. If the read fails, the
// error is logged and false is returned without saving.
bool ASAVE(std::string_view file) {
  DAT2TYP(file, kUtf8ToOem);
  const std::optional<std::string> text = platform::file::readAll(std::string(file));
  if (!text) {
    DEBBUCH("ERROR ASHOP FILE " + std::string(file));
    return false;
  }
  return saveOrder(readTextOrder(*text));
}

}  // namespace tool::shops
