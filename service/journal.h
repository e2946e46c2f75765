// The send journal: one table per calendar year, <journalFolder>/buch<yyyy>.dbf with the tag "type"
// in buch<yyyy>.cdx and the memo file buch<yyyy>.fpt. The service appends the fax and mail jobs of
// the job files; the tool works them off and moves their type on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/journal_types.h"
#include "platform/path/path.h"
#include "service/job_file/job_file.h"
#include "service/state.h"

namespace service {

using enum common::JournalType;

// <journalFolder>/buch<yyyy>.dbf for the year (in its letter case on disk when it exists).
std::string journalPath(const ServiceState& state, int year);
// The stored mail body <journalFolder>/<idnr as eight digits>.eml.
std::string mailBodyPath(const ServiceState& state, long idnr);
// The same from a reading of the journal folder that the caller has just taken.
std::string mailBodyPath(const platform::path::FolderListing& journalFolder, long idnr);
// Writes a stored mail body (replacing one there), the group's to read and write as the other files of
// the two programs.
bool storeMailBody(const std::string& path, std::string_view text);

// Creates the current year's journal, or rebuilds its index when it exists and can be opened
// exclusively. True.
bool TESTDAT(ServiceState& state);

enum class SaveOutcome {
  kSaved,    // the entry is in the journal
  kNoFaxId,  // faxes are not set up ([FAX] IDNR empty): nothing was stored
  kFailed,   // the journal could not be written; the job file is to stay for a later pass
  kLeft,     // the job file was not taken (it changed, or could not be claimed): nothing stays in the journal
};

enum class ClaimResult {
  kClaimed,  // the job file is under its working name
  kLeft,     // gone, changed, its working name taken or it cannot be renamed: not taken now
};

// How the scanner hands a job file over to SAVEJOB. claim is called once the journal is open, with the
// journal's year and record count, and before anything is appended; unchanged just before the entry
// is written for good: false withdraws it, and the file is read again on a later pass.
struct JobFileTaking {
  std::function<ClaimResult(int year, uint32_t records)> claim;
  std::function<bool()> unchanged;
  // The journal folder as the scanner read it for this pass (nothing: it is read when needed).
  const platform::path::FolderListing* journalFolder = nullptr;
};

// Appends one entry for the job record (type from the destination and the file name's first letter).
SaveOutcome SAVEJOB(ServiceState& state, const JobRecord& record, const JobFileTaking* taking = nullptr);

// A claimed job file's entry: the first live entry after the record count of the claim, in the journal
// of its year, whose file is the name. Nothing when there is none (or no journal).
struct ClaimedEntry {
  long idnr = 0;
  int type = 0;
};
std::optional<ClaimedEntry> claimedEntry(ServiceState& state, int year, uint32_t records, std::string_view name);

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
