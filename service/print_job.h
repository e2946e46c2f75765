// The print thread's bodies: a print job printed on the printers of its destination code with its
// forms, copies, bins, bar code and archive index text (DRUCK), and the printer test of a job file
// named "00000000..." (DRUCKTEST). Each print document goes to the spooler whole at its end and is
// followed there until it ended; a print ended by the watchdog cancels what it handed over.
#pragma once

#include "service/job_file/job_file.h"
#include "service/state.h"

namespace service {

enum class PrintOutcome {
  kPrinted,  // every document went to the spooler and none failed there
  kFailed,   // a printer could not be opened, or the spooler did not take or finish a document
  kGone,     // the job file was no longer there: nothing printed
};

// Prints the job (the job file is deleted at the end when deleteFile is set and every document
// printed). The scanner keeps a job file that failed.
PrintOutcome DRUCK(ServiceState& state, const JobRecord& record, bool deleteFile);

// Prints "test" on the printer of the destination's table entry once for each media type 1 to 9
// and 256 to 266, then deletes the job file when every document printed.
PrintOutcome DRUCKTEST(ServiceState& state, const JobRecord& record);

// Lines of a printed page at most; the next line begins a new page.
inline constexpr int kLinesPerPage = 69;

}  // namespace service
