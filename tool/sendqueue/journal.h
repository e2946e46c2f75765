// The send journal as the send queue's jobs see it: one table per year, <data>/dat/buch<yyyy>.dbf with
// the tag "type", opened shared in a work area of the tool. Besides the current year's journal the jobs
// work last year's while it exists, so that entries queued at the change of year are still delivered.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/journal_types.h"
#include "platform/dbf/table.h"

namespace tool::sendqueue {

using enum common::JournalType;

// <data>/dat/buch<yyyy>.dbf, in its letter case on disk when it exists.
std::string journalPath(int year);

// One journal opened shared with its compound index under an alias of the tool's work areas, order
// "type". Closing it reselects the work area that was selected before.
class Journal {
 public:
  // Nothing when the year's journal does not exist or cannot be opened (the error handler reports an
  // open failure).
  static std::unique_ptr<Journal> open(int year);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  int year() const { return year_; }
  platform::dbf::Table& table() const { return *table_; }

  // Goes to the first entry of the type in index order; false (at EOF) when there is none.
  bool first(int type) const;
  // The record numbers of every entry of the type, in index order.
  std::vector<uint32_t> entriesOf(int type) const;
  bool has(int type) const { return first(type); }
  // Appends a blank entry and stands on it, locked; false (reported by the error handler) when the
  // append lock cannot be had.
  bool appendBlank();

 private:
  Journal(int year, int area, int previousArea, platform::dbf::Table* table)
      : year_(year), area_(area), previousArea_(previousArea), table_(table) {}
  int year_;
  int area_;
  int previousArea_;
  platform::dbf::Table* table_;
};

// The journals a job works, oldest first: last year's while it exists, then the current year's.
// `withLastYear` false: only the current year's.
std::vector<std::unique_ptr<Journal>> openJournals(bool withLastYear = true);

// Fields of the entry on which a journal stands.
long entryNumber(const platform::dbf::Table& buch);                          // IDNR
std::string idnr8(const platform::dbf::Table& buch);                         // IDNR as eight digits with leading zeros
std::string field(const platform::dbf::Table& buch, std::string_view name);  // trimmed text
int entryType(const platform::dbf::Table& buch);
// Changes the locked entry and writes it through at once.
void setType(platform::dbf::Table& buch, int type);

// Sets DATE and TIME of the locked entry to now.
void stampNow(platform::dbf::Table& buch);

// True when the entry waited longer than the seconds: dated before today, or its time plus the
// seconds lies before the time now.
bool waitedLonger(const platform::dbf::Table& buch, int seconds);

// A result-log line of a fax or mail with why it was not sent: the line as it stands, then
// " (" + reason + ")" when there is a reason.
std::string withReason(std::string line, std::string_view reason);

// The result-log line of a fax: "Fax " + INFO + " an " + ADDR + the ending, and the reason when one is
// given.
void logFaxLine(const platform::dbf::Table& buch, std::string_view ending, std::string_view reason = {});

// Locks the entry on which the journal stands and reads it anew; true when it is locked and still of
// the type (an entry another job moved on in the meantime is not ours to work).
bool lockEntry(platform::dbf::Table& buch, int type);
void unlockEntry(platform::dbf::Table& buch);

// The queue walk of the send jobs over the journals, type by type in the order given (for each type
// the older journal first). Before each entry the walk stops for good once more than `limit` entries
// were worked. An entry that cannot be locked is passed over: the walk goes on with the entries after
// it while they are of the type, works the first it can lock and then leaves the type. With
// `onePerType` the type is left after the first entry worked. `work` gets the locked entry, which
// it moves on to another type.
struct WalkRules {
  std::vector<int> types;
  int limit = 10;
  bool onePerType = false;
  // Called once for each type before its first entry is worked.
  std::function<void()> beforeType;
};
// The number of entries worked.
int queueWalk(const std::vector<std::unique_ptr<Journal>>& journals, const WalkRules& rules,
              const std::function<void(Journal&)>& work);

}  // namespace tool::sendqueue
