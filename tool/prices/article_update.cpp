// LAGERAKT and LAEK2: one price record of a supplier's list applied to the dealer's article, found
// through the article-supplier link.
#include <cmath>
#include <cstdio>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "platform/dbf/table.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/prices/price_tables.h"
#include "tool/prices/prices.h"
#include "tool/tables.h"

namespace tool::prices {

using platform::dbf::Table;
using platform::dbf::Value;

// Every change below is written through for the other programs at once; PREISLISTEN syncs the
// tables once at the end of the run instead of once a record.
constexpr platform::dbf::Commit kWritten = platform::dbf::Commit::kVisible;

namespace {

// ROUND(n, 2): the prices are stored to the cent.
double round2(double n) { return base::xbaseRound(n, 2); }

// Prices are compared as the tables store them: to the cent.
bool differs(double a, double b) { return std::fabs(a - b) >= 0.005; }

// A field's value right-aligned in the field's own width, as the office application shows it.
std::string fieldText(const Table& t, std::string_view field, double n) {
  const int i = t.fieldIndex(field);
  int width = 10;
  int decimals = 2;
  if (i >= 0) {
    width = t.field(static_cast<size_t>(i)).length;
    decimals = t.field(static_cast<size_t>(i)).decimals;
  }
  char text[80];
  std::snprintf(text, sizeof text, "%*.*f", width, decimals, n);
  return text;
}

struct Link {
  double article = 0;
  double pack = 1;
  bool tiersAllowed = false;
  double creditor = 0;
};

// The link of the supplier article: the first LL1000 record with exactly that number and the
// record's creditor, in the walk over the numbers that begin with it. LL1000 stays on it.
std::optional<Link> findLink(Table& ll, const PriceRecord& r) {
  const std::string wanted = base::lowerAscii(base::trimBlanks(r.article));
  if (wanted.empty() || r.creditor == 0) return std::nullopt;
  if (!ll.seek(wanted)) return std::nullopt;
  for (; !ll.eof(); ll.skip()) {
    const std::string number6 = base::lowerAscii(base::trimBlanks(ll.getString("LL06")));
    if (!number6.starts_with(wanted)) break;
    if (number6 != wanted || fieldNumber(ll, "LL07") != r.creditor) continue;
    Link link;
    link.article = fieldNumber(ll, "LL04");
    const double factor = fieldNumber(ll, "LL14");
    link.pack = factor > 1 ? factor : factor < -1 ? -factor : 1;
    link.tiersAllowed = fieldNumber(ll, "LL11") < 2;
    link.creditor = fieldNumber(ll, "LL07");
    return link;
  }
  return std::nullopt;
}

void appendBarcode(Table& la, Table& bc, const std::string& code, double article) {
  if (bc.seek(code)) {
    for (; !bc.eof(); bc.skip()) {
      const std::string stored = base::trimBlanks(bc.getString("BC05"));
      if (stored.empty() || !code.starts_with(stored)) break;
      if (fieldNumber(bc, "BC04") == article) return;
    }
  }
  DEBBUCH(la.getString("LA05").substr(0, 15) + " BARCODE " + code);
  platform::dbf::WorkAreas& areas = workAreas();
  const int previous = areas.selected();
  if (areas.select("BC1000") && areas.appendRecord({{"BC00", Value::character("AUTOIMPORT")},
                                                    {"BC01", Value::date(today().julian())},
                                                    {"BC04", Value::numeric(article)},
                                                    {"BC05", Value::character(code)}})) {
    put(bc, "BC06", 1);
    bc.commit(kWritten);
    bc.unlock();
  }
  if (previous != 0) areas.select(previous);
}

void setTiers(Table& sp, const PriceRecord& r, double article) {
  platform::dbf::WorkAreas& areas = workAreas();
  if (!sp.seek(rightAligned(0, 7) + rightAligned(article, 7))) {
    const int previous = areas.selected();
    const bool added = areas.select("SP1000") &&
                       areas.appendRecord({{"SP00", Value::character("AUTOIMPORT " + plainNumber(r.creditor))},
                                           {"SP01", Value::date(today().julian())},
                                           {"SP04", Value::numeric(article)}});
    if (previous != 0) areas.select(previous);
    if (!added) return;
    sp.commit(kWritten);
    sp.unlock();
  }
  (void)changeLocked(sp,
                     {{"SP05", Value::numeric(r.tier1Limit)},
                      {"SP06", Value::numeric(r.tier1Price)},
                      {"SP07", Value::numeric(r.tier2Limit)},
                      {"SP08", Value::numeric(r.tier2Price)},
                      {"SP09", Value::numeric(r.tier3Limit)},
                      {"SP10", Value::numeric(r.tier3Price)}},
                     kWritten);
}

bool withTiers(const PriceRecord& r, bool allowed) {
  return allowed && r.hasTiers && r.tier1Price > 0 && r.tier1Limit > 0;
}

// Whether every number the record would store in the article and its tiers fits its field.
bool fitsArticle(const Table& la, const Table& sp, const PriceRecord& r, double surcharged, double gross,
                 bool tiersAllowed) {
  const auto fits = [&r](const Table& t, std::string_view field, double n) {
    return fitsField(t, field, n, r.article);
  };
  if (r.takePurchase && !fits(la, "LA22", r.purchase)) return false;
  if (r.takePurchase && differs(surcharged, r.purchase) && !fits(la, "LA23", surcharged)) return false;
  if (!fits(la, "LA33", r.list) || !fits(la, "LA34", gross)) return false;
  if (!withTiers(r, tiersAllowed)) return true;
  return fits(sp, "SP05", r.tier1Limit) && fits(sp, "SP06", r.tier1Price) && fits(sp, "SP07", r.tier2Limit) &&
         fits(sp, "SP08", r.tier2Price) && fits(sp, "SP09", r.tier3Limit) && fits(sp, "SP10", r.tier3Price);
}

}  // namespace

bool LAGERAKT(const PriceRecord& record) {
  Table* ll = openTable("LL1000");
  Table* la = openTable("LA1000");
  Table* bc = openTable("BC1000");
  Table* sp = openTable("SP1000");
  if (ll == nullptr || la == nullptr || bc == nullptr || sp == nullptr) return false;

  const std::optional<Link> link = findLink(*ll, record);
  if (!link) return false;
  // A line with a number too wide for its field is left out whole, the link's price too; the rest
  // of the list is still taken.
  if (!fitsField(*ll, "LL09", record.purchase, record.article)) return false;
  const bool found = link->article > 0 && la->seek(Value::numeric(link->article));

  PriceRecord r = record;
  double surcharged = 0;
  double gross = 0;
  if (found) {
    // A unit factor below 1 is an article without one: it must not turn the prices into 0.
    const double unitFactor = fieldNumber(*la, "LA20") > 1 ? fieldNumber(*la, "LA20") : 1;
    if (link->pack > 1 || unitFactor > 1) {
      r.purchase = r.purchase / link->pack * unitFactor;
      r.list = r.list / link->pack * unitFactor;
    }
    if (!r.takePurchase) r.purchase = fieldNumber(*la, "LA22");
    r.purchase = round2(r.purchase);
    r.list = round2(r.list);
    surcharged = LAEK2(r.purchase, link->creditor);
    gross = r.list * (100 + (r.taxClass == 2 ? r.reducedVat : r.fullVat)) / 100;
    if (!fitsArticle(*la, *sp, r, surcharged, gross, link->tiersAllowed)) return false;
  }

  if (differs(fieldNumber(*ll, "LL09"), record.purchase))
    (void)changeLocked(*ll, {{"LL09", Value::numeric(record.purchase)}}, kWritten);
  if (!found) return false;

  const double oldList = fieldNumber(*la, "LA33");
  const double oldPurchase = fieldNumber(*la, "LA22");
  const int oldClass = static_cast<int>(fieldNumber(*la, "LA26"));
  const bool changed = differs(oldList, r.list) || differs(oldPurchase, r.purchase) ||
                       differs(fieldNumber(*la, "LA23"), surcharged) || oldClass != r.taxClass;
  if (changed && la->rlock()) {
    if (differs(oldList, r.list) || differs(oldPurchase, r.purchase) || oldClass != r.taxClass) {
      std::string trace = la->getString("LA05").substr(0, 15) + fieldText(*la, "LA33", oldList) + "->" +
                          fieldText(*la, "LA33", r.list) + fieldText(*la, "LA22", oldPurchase) + "->" +
                          fieldText(*la, "LA22", r.purchase);
      if (oldClass != r.taxClass) {
        trace += " | " + std::to_string(oldClass % 10) + "->" + std::to_string(r.taxClass % 10);
      }
      DEBBUCH(trace);
    }
    if (r.takePurchase) {
      put(*la, "LA21", r.unit);
      la->putField("LA22", Value::numeric(r.purchase));
      if (differs(surcharged, r.purchase)) la->putField("LA23", Value::numeric(surcharged));
    }
    la->putField("LA33", Value::numeric(r.list));
    la->putField("LA26", Value::numeric(r.taxClass == 2 ? 2 : 1));
    la->putField("LA34", Value::numeric(gross));
    la->commit(kWritten);
    la->unlock();
  }

  const std::string code = base::trimBlanks(r.barcode);
  if (!code.empty()) appendBarcode(*la, *bc, code, link->article);

  if (withTiers(r, link->tiersAllowed)) setTiers(*sp, r, link->article);
  return changed;
}

double LAEK2(double price, double creditor) {
  double result = round2(price);
  OfficeTable zu("ZU1000", {"ZU1001"}, 1);
  if (!zu.ok()) return result;
  if (zu->seek("1" + rightAligned(creditor, 7)) || zu->seek("0" + rightAligned(0, 7))) {
    result = round2(result + price * fieldNumber(*zu, "ZU06") / 100);
  }
  return result;
}

}  // namespace tool::prices
