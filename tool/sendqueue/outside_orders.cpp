// Job "018": one fax order of the outside component (<name>.EXT with its document <name>.PS in the
// folder tmp) taken into the journal and prepared for the route.
#include <algorithm>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "common/clock_date.h"
#include "platform/clock/clock.h"
#include "platform/dbf/error.h"
#include "platform/dbf/value.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tool/error_handler.h"
#include "tool/logs.h"
#include "tool/run_settings.h"
#include "tool/sendqueue/journal.h"
#include "tool/sendqueue/mail_session.h"
#include "tool/sendqueue/outside_files.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/tool_paths.h"

namespace tool::sendqueue {

using platform::dbf::Table;
using platform::dbf::Value;

namespace {

// Appends the order's entry, locked, and writes it through; false when the journal takes no entry.
bool appendOrder(Journal& journal, const std::vector<std::string>& lines, const std::string& name, int type) {
  if (!journal.appendBlank()) return false;
  Table& buch = journal.table();
  const platform::clock::DateTime now = platform::clock::processClock().now();
  buch.putField("IDNR", Value::numeric(static_cast<double>(buch.recno()), 8, 0));
  buch.putField("NAME", Value::character(lines[2]));
  buch.putField("ADDR", Value::character(lines[0]));
  buch.putField("FILE", Value::character(name));
  buch.putField("TYPE", Value::numeric(type, 1, 0));
  buch.putField("PORT", Value::character("EXT"));
  buch.putField("FORM", Value::numeric(0, 1, 0));
  buch.putField("INFO", Value::character(lines[1]));
  buch.putField("DATE", Value::date(common::dateOf(now).julian()));
  buch.putField("TIME", Value::character(common::timeText(now)));
  if (lines.size() > 3 && !lines[3].empty()) buch.putField("MEMO", Value::character(lines[3]));
  buch.commit();
  return true;
}

// Moves a converted document to its place under the entry's number.
bool moveTo(const std::string& source, const std::string& target) {
  const std::optional<std::string> document = platform::file::readAll(source);
  if (!document || !platform::file::replace(target, *document)) return false;
  platform::file::removeFile(source);
  return platform::path::exists(target);
}

// Converts the order's document for the route and puts it where the route takes it from.
bool prepareDocument(const Table& buch, const std::string& stem, int route) {
  const std::string tmp = runSettings().CPATH + "/TMP/";
  const std::string ps = toolPath(tmp + stem + ".PS");
  const std::string entry = idnr8(buch);
  if (route == 1 || route == 2) {
    const std::string extension = route == 1 ? ".SFF" : ".TIF";
    if (!(route == 1 ? MAKESFF(ps) : MAKETIF(ps))) return false;
    const std::string target = toolPath(runSettings().CPATH + "/FAX/" + entry + extension);
    if (!moveTo(convertedFile(ps, extension), target)) return false;
    const std::string order = field(buch, "ADDR") + "\r\n" + field(buch, "INFO") + "\r\n";
    return platform::file::replace(toolPath(runSettings().CPATH + "/FAX/" + entry + ".FAX"), order);
  }
  if (!MAKESFF(ps)) return false;
  return moveTo(convertedFile(ps, ".SFF"), toolPath(tmp + entry + ".SFF"));
}

}  // namespace

void SENDEXT() {
  const int route = runSettings().NCAPI == 1 || runSettings().NCAPI == 2 ? runSettings().NCAPI : 0;
  // Only this year's journal: entries left in last year's do not hold up new orders.
  auto journals = openJournals(/*withLastYear=*/false);
  if (journals.empty()) return;
  Journal& journal = *journals.front();
  if (journal.has(kWithOutsideFax) || journal.has(kFaxQueued)) return;

  const std::string tmp = toolPath(runSettings().CPATH + "/TMP");
  const std::vector<std::string> orders = platform::path::listFiles(tmp, "*.EXT");
  if (orders.empty()) return;
  const std::string orderName = orders.front();
  // The name as listed: a backslash in it is no folder of ours.
  const std::string orderFile = tmp + "/" + orderName;
  const std::string stem = orderName.substr(0, orderName.size() - 4);
  const std::vector<std::string> lines = windowsLines(platform::file::readAll(orderFile).value_or(""));

  if (lines.size() < 3 || stem.find('\\') != std::string::npos) {
    // No order (or a name that would reach out of the folder): kept for a look by hand, out of the
    // way of the next run.
    std::string bad = toolFileName(stem + ".BAD");
    std::replace(bad.begin(), bad.end(), '\\', '_');
    if (platform::file::renameFile(orderFile, tmp + "/" + bad)) LOGBUCH("ERROR FAX EXTERN " + bad);
    return;
  }

  Table& buch = journal.table();
  if (!appendOrder(journal, lines, stem, route == 0 ? kFaxQueuedLater : kWithOutsideFax)) return;
  // The order is in the journal: only now may its file go.
  platform::file::removeFile(orderFile);

  MailSession mail;
  const bool taken = prepareDocument(buch, stem, route);
  if (taken) {
    DEBBUCH("Fax " + orderName + " neu");
  } else {
    logFaxLine(buch, " nicht versendet", "Umwandlung oder Uebergabe fehlgeschlagen");
    setType(buch, kFailed);
    SAVERET(buch, mail);
  }
  buch.unlock();
  platform::file::removeFile(toolPath(runSettings().CPATH + "/TMP/" + idnr8(buch) + ".PS"));
}

}  // namespace tool::sendqueue
