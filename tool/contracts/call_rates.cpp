// EKFZAZ: the travel charge and the labour rate of one service call, from the articles "fz"/"ap" and
// "az_<kind>"/"az", the customer's own prices, the travel zones and the device models.
#include <cstdlib>
#include <optional>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "tool/contracts/contract_tables.h"
#include "tool/contracts/contracts.h"
#include "tool/portal/portal_tables.h"

namespace tool::contracts {

namespace {

using base::Date;
using platform::dbf::Table;

struct Article {
  double number = 0;
  double purchase = 0;  // LA23, with surcharge
  double list = 0;      // LA33
};

// The article whose trimmed lower-case search name is exactly the name.
std::optional<Article> findArticle(Table& la, const std::string& name) {
  for (la.seek(name); !la.eof(); la.skip()) {
    const std::string found = lowerTrimmed(la.getString("LA05"));
    if (!found.starts_with(name)) break;
    if (found == name) return Article{la.getNumber("LA04"), la.getNumber("LA23"), la.getNumber("LA33")};
  }
  return std::nullopt;
}

// The customer's price of the article; of several rows the last one.
std::optional<double> customerPrice(Table& kp, double customer, const Article& article) {
  std::optional<double> price;
  if (!portal::seekNumber(kp, customer)) return price;
  for (; !kp.eof() && kp.getNumber("KP04") == customer; kp.skip()) {
    if (kp.getNumber("KP05") == article.number) price = kp.getNumber("KP07");
  }
  return price;
}

double numberAt(std::string_view text, size_t from, size_t length) {
  if (text.size() <= from) return 0;
  return base::val(text.substr(from, length));
}

// The zone price for a post code and place ("12345 Stadt"): the first zone whose range holds the
// code, else the zone of the place name.
std::optional<double> zonePrice(Table& op, std::string_view postCodeAndCity) {
  const double postCode = numberAt(postCodeAndCity, 0, 5);
  if (postCode > 0) {
    op.setOrder(2);
    for (op.goTop(); !op.eof(); op.skip()) {
      const std::string range = op.getString("OP04");
      const double lowest = numberAt(range, 0, 5);
      double highest = numberAt(range, 6, 5);
      if (highest == 0) highest = lowest;
      if (postCode >= lowest && postCode <= highest) return op.getNumber("OP05");
    }
  }
  std::string place = postCodeAndCity.size() > 6 ? base::trimBlanks(postCodeAndCity.substr(6)) : std::string();
  if (!installationIs({"0016", "0032"})) {
    const size_t blank = place.find(' ');
    place = place.substr(0, blank != std::string::npos ? blank : place.find('-'));
  }
  place = base::lowerAscii(place);
  if (place.empty()) return std::nullopt;
  op.setOrder(1);
  if (op.seek(place)) return op.getNumber("OP05");
  return std::nullopt;
}

double travelCharge(Table& la, Table& kp, Table& op, double customer, std::string_view postCodeAndCity) {
  std::optional<Article> article = findArticle(la, "fz");
  const bool travelArticle = article.has_value();
  if (!article) article = findArticle(la, "ap");
  if (!article) return 0;
  if (installationIs({"0016", "0024", "0030", "0031"})) return article->purchase;
  if (installationIs({"0014"})) return 0.01;
  std::optional<double> price = customerPrice(kp, customer, *article);
  if (!price && !travelArticle) price = zonePrice(op, postCodeAndCity);
  return price.value_or(article->list) / 2;
}

double labourRate(Table& la, Table& kp, Table& tm, double customer, std::string_view kind, std::string_view model,
                  Date callDate) {
  std::optional<Article> article = findArticle(la, "az_" + base::lowerAscii(kind.substr(0, 1)));
  if (!article) article = findArticle(la, "az");
  if (!article) return 0;
  if (installationIs({"0014", "0016", "0022", "0024", "0030", "0031", "0032", "0054", "0076", "0078"})) {
    if (!callDate.empty()) {
      if (installationIs({"0032"}) && callDate < Date::fromYmd(2008, 2, 1)) return 2.40;
      if (installationIs({"0054"}) && callDate < Date::fromYmd(2008, 9, 1)) return 2.95;
    }
    return article->purchase;
  }
  std::optional<double> price = customerPrice(kp, customer, *article);
  const std::string modelKey = lowerTrimmed(model);
  // The blank after the name keeps a longer model name ("mx10" for "mx1") from answering.
  if (!price && !modelKey.empty() && tm.seek(modelKey + " ") && tm.getNumber("TM07") != 0) {
    price = tm.getNumber("TM07");
  }
  return price.value_or(article->list) / 2;
}

}  // namespace

CallRates EKFZAZ(double customer, std::string_view postCodeAndCity, std::string_view deviceKind, std::string_view model,
                 Date callDate) {
  CallerArea caller;
  OfficeTable la("LA1000", {"LA1001"}, 1);
  OfficeTable kp("KP1000", {"KP1001"}, 1);
  OfficeTable op("OP1000", {"OP1001", "OP1002"}, 1);
  OfficeTable tm("TM1000", {"TM1001"}, 1);
  if (!la.ok() || !kp.ok() || !op.ok() || !tm.ok()) return {};
  CallRates rates;
  rates.travel = travelCharge(*la, *kp, *op, customer, postCodeAndCity);
  rates.labour = labourRate(*la, *kp, *tm, customer, deviceKind, model, callDate);
  return rates;
}

}  // namespace tool::contracts
