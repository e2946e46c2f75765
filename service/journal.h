// The send journal: one table per calendar year, <journalFolder>/buch<yyyy>.dbf with the tag "type"
// in buch<yyyy>.cdx and the memo file buch<yyyy>.fpt. The service appends the fax and mail jobs of
// the job files; the tool works them off and moves their type on.
#pragma once

#include <string>

#include "service/job_file.h"
#include "service/state.h"

namespace service {

// Entry types.
enum JournalType : int {
  kFaxQueued = 1,
  kMailQueued = 2,
  kFaxQueuedLater = 3,
  kMailQueuedStored = 4,
  kWithOutsideFax = 5,
  kSent = 8,
  kFailed = 9,
};

// <journalFolder>/buch<yyyy>.dbf for the year (in its letter case on disk when it exists).
std::string journalPath(const ServiceState& state, int year);
// The stored mail body <journalFolder>/<idnr as eight digits>.eml.
std::string mailBodyPath(const ServiceState& state, long idnr);

// Creates the current year's journal, or rebuilds its index when it exists and can be opened
// exclusively. True.
bool TESTDAT(ServiceState& state);

enum class SaveOutcome {
  kSaved,     // the entry is in the journal
  kNoFaxId,   // faxes are not set up ([FAX] IDNR empty): nothing was stored
  kFailed,    // the journal could not be written; the job file is to stay for a later pass
};

// Appends one entry for the job record (type from the destination and the file name's first letter).
SaveOutcome SAVEJOB(ServiceState& state, const JobRecord& record);

// What the journals ask for: queued faxes (1, 3), queued mails (2, 4), receipts awaited (5).
struct PendingWork {
  bool fax = false;
  bool mail = false;
  bool receipt = false;
};
// Looks into the current year's journal and, at the start of a year, last year's, whose queued
// entries still have to be delivered.
PendingWork pendingWork(ServiceState& state);

// Starts the fax, mail and receipt jobs that the journals ask for, each when its slot is free. True.
bool READJOB(ServiceState& state);
// True when the current year's journal holds an entry of type 5 (a fax still with an outside fax
// program).
bool READEXT(ServiceState& state);

}  // namespace service
