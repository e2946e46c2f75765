/*
 * Opens each year's send journal shared in the tool's work areas, ordered by the "type" tag, and
 * gives the send jobs helpers to find, lock, read, stamp and retype its entries. Each Journal
 * remembers the work area that was selected before it opened, and reselects it when it closes,
 * unless that area was 0. queueWalk hands each locked entry to a job's callback. It relies on the
 * callback moving the entry to another type, so that the next first() lands on the next entry
 * still queued.
 */
#include "tool/sendqueue/journal.h"

#include <cstdio>

#include "base/ascii.h"
#include "common/clock_date.h"
#include "platform/clock/clock.h"
#include "platform/dbf/error.h"
#include "platform/path/path.h"
#include "tool/error_handler.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/run_settings.h"
#include "tool/tables.h"
#include "tool/tool_paths.h"

namespace tool::sendqueue {

using platform::dbf::DbfError;
using platform::dbf::Table;
using platform::dbf::Value;

namespace {

constexpr std::string_view kTypeTag = "type";

// Last year's journal gets its own alias so it can stay open beside the current one: with current
// year 2026, year 2025 gives "BUCH2025" and 2026 gives "BUCH".
std::string aliasOf(int year, int currentYear) {
  return year == currentYear ? std::string("BUCH") : "BUCH" + std::to_string(year);
}

int currentYear() { return tool::today().year(); }

}  // namespace

std::string journalPath(int year) {
  return toolPath(runSettings().CPATH + "/dat/buch" + std::to_string(year) + ".dbf");
}

std::unique_ptr<Journal> Journal::open(int year) {
  const std::string path = journalPath(year);
  if (!platform::path::exists(path)) return nullptr;
  platform::dbf::WorkAreas& areas = workAreas();
  // Every failure path below, and the destructor, reselect this area when it is not 0, so a failed
  // open leaves the caller's selection as it was.
  const int previous = areas.selected();
  const std::string alias = aliasOf(year, currentYear());
  try {
    if (!areas.use(path, alias, /*shared=*/true, /*readOnly=*/false, /*structuralIndex=*/true)) {
      if (previous != 0) areas.select(previous);
      return nullptr;
    }
  } catch (const DbfError& e) {
    // A journal that does not add up is one that cannot be opened.
    RuntimeError error(kGenOpen, e.description(), e.file().empty() ? path : e.file(), {}, e.subCode(), true);
    MYERROR(error);
    if (previous != 0) areas.select(previous);
    return nullptr;
  }
  // Read right after use(), which the code relies on to leave the newly opened table selected.
  const int area = areas.selected();
  Table* table = areas.table(area);
  if (!table->setOrder(kTypeTag)) {
    // Without its tag the queue cannot be walked in the order the service keeps.
    DEBBUCH("ERROR BUCH " + path);
    // The area just opened is closed again, so a journal without its tag is not left open.
    areas.close(area);
    if (previous != 0) areas.select(previous);
    return nullptr;
  }
  return std::unique_ptr<Journal>(new Journal(year, area, previous, table));
}

Journal::~Journal() {
  platform::dbf::WorkAreas& areas = workAreas();
  areas.close(area_);
  if (previousArea_ != 0) areas.select(previousArea_);
}

// The key is built in the same one-digit numeric form that setType writes, so it matches the TYPE
// values in the index.
bool Journal::first(int type) const { return table_->seek(Value::numeric(type, 1, 0)); }

bool Journal::appendBlank() {
  platform::dbf::WorkAreas& areas = workAreas();
  areas.select(area_);
  return areas.appendBlank();
}

std::vector<uint32_t> Journal::entriesOf(int type) const {
  std::vector<uint32_t> out;
  // The index is ordered by type, so the loop ends at the first record of another type. A failed
  // seek gives an empty list.
  for (bool found = first(type); found && !table_->eof() && entryType(*table_) == type; table_->skip()) {
    out.push_back(table_->recno());
  }
  return out;
}

std::vector<std::unique_ptr<Journal>> openJournals(bool withLastYear) {
  const int year = currentYear();
  std::vector<std::unique_ptr<Journal>> journals;
  if (withLastYear) {
    if (auto last = Journal::open(year - 1)) journals.push_back(std::move(last));
  }
  if (auto current = Journal::open(year)) journals.push_back(std::move(current));
  return journals;
}

long entryNumber(const Table& buch) { return static_cast<long>(buch.getNumber("IDNR")); }

std::string idnr8(const Table& buch) {
  char text[32];
  // For example, IDNR 1 gives "00000001". The 32-byte buffer holds any long.
  std::snprintf(text, sizeof text, "%08ld", entryNumber(buch));
  return text;
}

std::string field(const Table& buch, std::string_view name) {
  // A journal without the field yields an empty text instead of an error.
  if (buch.fieldIndex(name) < 0) return {};
  return base::trimBlanks(buch.getString(name));
}

int entryType(const Table& buch) { return static_cast<int>(buch.getNumber("TYPE")); }

void setType(Table& buch, int type) {
  buch.putField("TYPE", Value::numeric(type, 1, 0));
  buch.commit();
}

void stampNow(Table& buch) {
  const platform::clock::DateTime now = platform::clock::processClock().now();
  buch.putField("DATE", Value::date(common::dateOf(now).julian()));
  buch.putField("TIME", Value::character(common::timeText(now)));
}

bool waitedLonger(const Table& buch, int seconds) {
  const platform::clock::DateTime now = platform::clock::processClock().now();
  // Any other date, including a later one, counts as waited long enough.
  if (buch.getDate("DATE") != common::dateOf(now).julian()) return true;
  int h = 0, m = 0, s = 0;
  // A TIME that does not parse as h:m:s also counts as waited.
  if (std::sscanf(field(buch, "TIME").c_str(), "%d:%d:%d", &h, &m, &s) != 3) return true;
  // For example, TIME "10:00:00" with 300 seconds gives 36300, so this is true from 10:05:01 on.
  return h * 3600 + m * 60 + s + seconds < now.secondsOfDay();
}

std::string withReason(std::string line, std::string_view reason) {
  if (!reason.empty()) {
    line += " (";
    line += reason;
    line += ')';
  }
  return line;
}

void logFaxLine(const Table& buch, std::string_view ending, std::string_view reason) {
  LOGBUCH(withReason("Fax " + field(buch, "INFO") + " an " + field(buch, "ADDR") + std::string(ending), reason));
}

bool lockEntry(Table& buch, int type) {
  if (buch.eof() || !buch.rlock()) return false;
  // The lock reads the record anew: another job may have moved it on since it was found.
  buch.gotoRecord(buch.recno());
  if (entryType(buch) != type) {
    buch.unlock();
    return false;
  }
  return true;
}

void unlockEntry(Table& buch) { buch.unlock(); }

int queueWalk(const std::vector<std::unique_ptr<Journal>>& journals, const WalkRules& rules,
              const std::function<void(Journal&)>& work) {
  int worked = 0;
  for (int type : rules.types) {
    bool announced = false;
    bool leaveType = false;
    for (const std::unique_ptr<Journal>& journal : journals) {
      Table& buch = journal->table();
      uint32_t lastWorked = 0;
      // The loop seeks afresh each round because work() moved the previous entry off this type.
      while (!leaveType && journal->first(type)) {
        if (!announced) {
          announced = true;
          if (rules.beforeType) rules.beforeType();
        }
        // The test is "greater than", so with limit 10 the eleventh entry is still worked and the
        // walk returns before the twelfth.
        if (worked > rules.limit) return worked;
        if (!lockEntry(buch, type)) {
          // Passed over: the first entry after it of the type that can be locked is worked, then
          // the type is left for this run.
          bool locked = false;
          for (buch.skip(); !buch.eof() && entryType(buch) == type; buch.skip()) {
            if (lockEntry(buch, type)) {
              locked = true;
              break;
            }
          }
          if (locked) {
            work(*journal);
            unlockEntry(buch);
            ++worked;
          }
          leaveType = true;
          break;
        }
        const uint32_t recno = buch.recno();
        if (recno == lastWorked) {
          // Still of its type after it was worked: it cannot be moved on in this run.
          unlockEntry(buch);
          break;
        }
        lastWorked = recno;
        work(*journal);
        unlockEntry(buch);
        ++worked;
        if (rules.onePerType) leaveType = true;
      }
      // A type that was left skips the remaining journals. The next type starts with leaveType
      // reset.
      if (leaveType) break;
    }
  }
  return worked;
}

}  // namespace tool::sendqueue
