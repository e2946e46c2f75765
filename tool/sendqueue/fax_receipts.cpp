// Job "019" (and the first step of job "002" on route 2): the receipts of the outside fax programs for
// the entries handed over to them (type 5), their time-outs, and the two-day end of an entry that
// never gets one.
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "common/clock_date.h"
#include "platform/clock/clock.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/office_table.h"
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

// The receipt of an entry: <idnr8>.$$$ in the fax folder, else in the folder tmp.
std::string receiptFile(const Table& buch) {
  const std::string name = idnr8(buch) + ".$$$";
  const std::string inFax = toolPath(runSettings().CPATH + "/FAX/" + name);
  if (platform::path::exists(inFax)) return inFax;
  return toolPath(runSettings().CPATH + "/TMP/" + name);
}

// The number a line begins with, when it begins with one (blanks skipped).
std::optional<long> lineNumber(const std::string& line) {
  const std::string t = base::trimBlanks(line);
  if (t.empty() || !((t[0] >= '0' && t[0] <= '9') || ((t[0] == '-' || t[0] == '+') && t.size() > 1))) {
    return std::nullopt;
  }
  return base::clampToLong(base::val(t));
}

// The receipt's own date and time become the entry's.
void stampFrom(Table& buch, const std::string& receipt) {
  struct stat st;
  if (::stat(receipt.c_str(), &st) != 0) return;
  const platform::clock::DateTime when = platform::clock::localTimeOf(st.st_mtime);
  buch.putField("DATE", Value::date(common::dateOf(when).julian()));
  buch.putField("TIME", Value::character(common::timeText(when)));
}

void collect(Table& buch, MailSession& mail) {
  const std::string receipt = receiptFile(buch);
  DEBBUCH("File " + receipt);
  if (platform::path::exists(receipt) && lockEntry(buch, kWithOutsideFax)) {
    const std::vector<std::string> lines = windowsLines(platform::file::readAll(receipt).value_or(""));
    if (lines.empty() || lineNumber(lines[0]) != 1L) {
      // Not a receipt: file and entry stay as they are.
      unlockEntry(buch);
      return;
    }
    const bool sent = lines.size() > 1 && lineNumber(lines[1]) == 0L;
    logFaxLine(buch, sent ? " versendet" : " nicht versendet");
    stampFrom(buch, receipt);
    setType(buch, sent ? kSent : kFailed);
    platform::file::removeFile(receipt);
    if (field(buch, "PORT").starts_with("FAX")) SAVERET(buch, mail);
    unlockEntry(buch);
    return;
  }
  const base::Date today = tool::today();
  const base::Date dated = base::Date::fromJulian(buch.getDate("DATE"));
  if (base::daysBetween(today, dated) > 2 && lockEntry(buch, kWithOutsideFax)) {
    logFaxLine(buch, " ohne Status beendet!");
    setType(buch, kFailed);
    unlockEntry(buch);
  }
}

}  // namespace

void EMPFEXT() {
  const int route = runSettings().NCAPI;
  const int timeout = route == 2 ? 1200 : 600;
  MailSession mail;
  const auto journals = openJournals();
  if (journals.empty()) return;

  Journal* withFirst = nullptr;
  for (const auto& journal : journals) {
    if (journal->first(kWithOutsideFax)) {
      withFirst = journal.get();
      break;
    }
  }
  if (withFirst == nullptr) {
    DEBBUCH("KEINE QUITTUNG GEFUNDEN");
    return;
  }

  Table& first = withFirst->table();
  if (waitedLonger(first, timeout)) {
    if (route == 1) {
      if (DIVADELEFAX(first) && lockEntry(first, kWithOutsideFax)) {
        logFaxLine(first, " nicht versendet Timeout");
        setType(first, kFailed);
        SAVERET(first, mail);
        unlockEntry(first);
      }
      return;
    }
    if (route == 2 && lockEntry(first, kWithOutsideFax)) {
      // The program took the hand-over files but sent no receipt: counted as sent.
      const bool taken = OPENDELEFAX(first);
      logFaxLine(first, taken ? " versendet Timeout" : " nicht versendet Timeout");
      setType(first, taken ? kSent : kFailed);
      SAVERET(first, mail);
      unlockEntry(first);
    }
    // Any other route has no program that could still answer: what waits is collected below, and
    // an entry that never gets a receipt ends after two days.
  }

  std::vector<std::pair<Journal*, std::vector<uint32_t>>> waiting;
  for (const auto& journal : journals) waiting.emplace_back(journal.get(), journal->entriesOf(kWithOutsideFax));
  for (auto& [journal, records] : waiting) {
    Table& buch = journal->table();
    for (uint32_t recno : records) {
      buch.gotoRecord(recno);
      if (entryType(buch) != kWithOutsideFax) continue;
      collect(buch, mail);
    }
  }
}

}  // namespace tool::sendqueue
