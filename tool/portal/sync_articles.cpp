// Articles that belong to models, the links between them, and the fault codes.
#include <algorithm>

#include "base/ascii.h"
#include "base/date.h"
#include "base/xbase_number.h"
#include "platform/mysql/sql.h"
#include "tool/logs.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_tables.h"
#include "tool/portal/sync_run.h"

namespace tool::portal {

namespace {

using platform::dbf::Table;
using platform::mysql::Sql;

// Converts the Julian date field and asks the run whether it falls in its window; callers use this
// to skip rows in a run that is not full.
bool inWindow(const SyncRun& run, const Table& t, const char* field) {
  return run.inWindow(base::Date::fromJulian(t.getDate(field)));
}

// A link already on the portal is confirmed; a new one is inserted (each time it occurs).
void syncLink(SyncRun& run, int64_t article, const Table& it) {
  const std::string model = base::upperAscii(base::trimBlanks(it.getString("IT05")));
  for (PortalLink& link : run.links) {
    // The portal model only has to start with the office model: a link "MPC2000X" is confirmed by
    // IT05 " mpc2000 ", and an empty IT05 confirms any link of the article.
    if (link.article == article && link.model.starts_with(model)) {
      link.confirmed = true;
      return;
    }
  }
  Sql insert("INSERT INTO ");
  run.table(insert, "ersetzung").sql(" (id, modell) VALUES (").number(article).sql(", ");
  DBF2SQL(insert, it.getField("IT05")).sql(")");
  run.change(insert);
}

void syncArticle(SyncRun& run, int64_t article, const Table& la) {
  // The first IT1000 record naming an article decides it; the set also tells the delete pass which
  // portal articles were seen.
  if (!run.handledArticles.insert(article).second) return;
  const bool wasPortal = std::find(run.articles.begin(), run.articles.end(), article) != run.articles.end();
  // A new article is inserted and then falls through to the update below with the same values,
  // because the window check only skips articles already on the portal.
  if (!wasPortal) {
    Sql insert("INSERT INTO ");
    run.table(insert, "artikel").sql(" (id, artnr, kt, lt) VALUES (").number(article).sql(", ");
    DBF2SQL(insert, la.getField("LA05")).sql(", ");
    DBF2SQL(insert, la.getField("LA06")).sql(", ");
    DBF2SQL(insert, la.getField("LA07")).sql(")");
    run.change(insert);
  }
  if (wasPortal && !run.full && !inWindow(run, la, "LA03")) return;
  Sql sql("UPDATE ");
  run.table(sql, "artikel").sql(" SET artnr=");
  DBF2SQL(sql, la.getField("LA05")).sql(", kt=");
  DBF2SQL(sql, la.getField("LA06")).sql(", lt=");
  DBF2SQL(sql, la.getField("LA07")).sql(" WHERE id=").number(article);
  run.change(sql);
}

}  // namespace

void syncArticles(SyncRun& run) {
  DEBBUCH("Abgleich Artikel");
  {
    CallerArea caller;
    OfficeTable la("LA1000", {"LA1004"}, 1);
    OfficeTable it("IT1000");
    if (!la.ok() || !it.ok()) {
      DEBBUCH("ERROR DBFOPEN MYSQLAKT");
      return;
    }
    // Without indexes the loop visits IT1000 in record order.
    it->clearIndexes();
    for (it->goTop(); !it->eof(); it->skip()) {
      const double id = it->getNumber("IT04");
      // IT1000 records whose IT04 is not in LA1000 are dropped, so if the portal has their article
      // and links, those are deleted below.
      if (!seekNumber(*la, id)) continue;
      const auto article = static_cast<int64_t>(id);
      syncLink(run, article, *it);
      syncArticle(run, article, *la);
    }
  }
  for (const int64_t article : run.articles) {
    if (run.handledArticles.contains(article)) continue;
    Sql sql("DELETE FROM ");
    run.table(sql, "artikel").sql(" WHERE id=").number(article);
    run.change(sql);
  }
  // Links that no IT1000 record confirmed are deleted by their row key, not by article.
  for (const PortalLink& link : run.links) {
    if (link.confirmed) continue;
    Sql sql("DELETE FROM ");
    run.table(sql, "ersetzung").sql(" WHERE idnr=").number(link.rowKey);
    run.change(sql);
  }
}

void syncFaultCodes(SyncRun& run) {
  DEBBUCH("Abgleich Fehler");
  CallerArea caller;
  OfficeTable rf("RF1000", {"RF1001"}, 1);
  if (!rf.ok()) {
    DEBBUCH("ERROR DBFOPEN MYSQLAKT");
    return;
  }
  for (rf->goTop(); !rf->eof(); rf->skip()) {
    // Only RF04 entries starting with "F" are fault codes.
    if (!rf->getString("RF04").starts_with("F")) continue;
    const double number = base::val(rf->getString("RF05"));
    // 701 is the highest code the portal shows.
    if (number >= 702) continue;
    const auto code = static_cast<int64_t>(number);
    const bool wasPortal = std::find(run.faults.begin(), run.faults.end(), code) != run.faults.end();
    if (!wasPortal) {
      Sql insert("INSERT INTO ");
      run.table(insert, "fehler").sql(" (idnr, name) VALUES (").number(code).sql(", ");
      DBF2SQL(insert, rf->getField("RF06")).sql(")");
      run.change(insert);
    }
    // This follows the same pattern as the articles: new codes are inserted and then updated, and
    // known codes are updated only in a full run or when RF03 falls in the window.
    if (wasPortal && !run.full && !inWindow(run, *rf, "RF03")) continue;
    Sql sql("UPDATE ");
    run.table(sql, "fehler").sql(" SET name=");
    DBF2SQL(sql, rf->getField("RF06")).sql(" WHERE idnr=").number(code);
    run.change(sql);
  }
}

}  // namespace tool::portal
