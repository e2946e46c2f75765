// AS2LK: the customer-article history in LK1000 (latest document, its unit price and date, the total
// quantity) from the positions of invoices and credit notes.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tool/contracts/contract_tables.h"
#include "tool/contracts/contracts.h"
#include "tool/logs.h"
#include "tool/portal/portal_tables.h"

namespace tool::contracts {

namespace {

using platform::dbf::Table;
using platform::dbf::Value;

struct ArticleLine {  // the positions of one article in one document, added up
  double article = 0;
  std::string searchName;
  double price = 0;  // of the last of them
  double quantity = 0;
  uint32_t articleRecord = 0;
};

struct Tables {
  OfficeTable as{"AS1000", {"AS1005"}, 1};
  OfficeTable ap{"AP1000", {"AP1001"}, 1};
  OfficeTable lk{"LK1000", {"LK1001"}, 1};
  OfficeTable la{"LA1000", {"LA1004"}, 1};
  bool ok() const { return as.ok() && ap.ok() && lk.ok() && la.ok(); }
};

// The document's positions with a known article, one line per article in the order they first
// appear: a document is counted once per article, so all its positions of an article count together.
std::vector<ArticleLine> articleLines(Tables& t, double document) {
  std::vector<ArticleLine> lines;
  std::map<double, size_t> byArticle;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%07.0f-00", document);
  Table& ap = *t.ap;
  for (ap.seek(std::string(prefix)); !ap.eof() && ap.getString("AP04").starts_with(prefix); ap.skip()) {
    const double article = ap.getNumber("AP07");
    if (article <= 0 || !portal::seekNumber(*t.la, article)) continue;
    auto [at, isNew] = byArticle.try_emplace(article, lines.size());
    if (isNew) lines.push_back(ArticleLine{article, ap.getString("AP08"), 0, 0, t.la->recno()});
    ArticleLine& line = lines[at->second];
    line.price = ap.getNumber("AP16");
    line.quantity += ap.getNumber("AP13");
  }
  return lines;
}

void count(Tables& t, const ArticleLine& line, double customer, double document, const Value& date) {
  Table& lk = *t.lk;
  const bool known = lk.seek(rightAligned(customer, 7) + rightAligned(line.article, 10)) &&
                     lk.getNumber("LK01") == customer && lk.getNumber("LK00") == line.article;
  if (!known) {
    t.lk.appendRecord({{"LK00", Value::numeric(line.article)},
                       {"LK01", Value::numeric(customer)},
                       {"LK02", Value::numeric(document)},
                       {"LK03", Value::numeric(line.price)},
                       {"LK04", Value::numeric(line.quantity)},
                       {"LK05", date},
                       {"LK06", Value::character(line.searchName)},
                       {"LK07", Value::numeric(line.articleRecord)}});
    lk.unlock();
    return;
  }
  if (!(document > lk.getNumber("LK02")) || !lk.rlock()) return;
  lk.putNumber("LK02", document);
  lk.putNumber("LK03", line.price);
  lk.putField("LK05", date);
  lk.putNumber("LK07", line.articleRecord);
  lk.putNumber("LK04", lk.getNumber("LK04") + line.quantity);
  lk.unlock();
}

}  // namespace

bool AS2LK(int) {
  CallerArea caller;
  DEBBUCH("LKAKT START");
  {
    Tables t;
    if (t.ok()) {
      Table& as = *t.as;
      for (as.goTop(); !as.eof(); as.skip()) {
        const std::string kind = as.getString("AS10").substr(0, 1);
        if (kind != "r" && kind != "R" && kind != "g" && kind != "G") continue;
        const double document = as.getNumber("AS04");
        const double customer = as.getNumber("AS06");
        const Value date = as.getField("AS13");
        for (const ArticleLine& line : articleLines(t, document)) count(t, line, customer, document, date);
      }
    }
  }
  DEBBUCH("LKAKT STOP");
  return false;
}

}  // namespace tool::contracts
