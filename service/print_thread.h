// The scanner's side of printing: a print job file is handed to the print thread, watched by the
// watchdog and waited for, one print job at a time under the print lock; a job that gets an archive
// copy is printed a second time on the archive printer. A job file that could not be printed is kept
// as <name>.bad with the result-log line "ERROR DRUCK <kept name>".
#pragma once

#include <string>
#include <vector>

#include "service/job_file/job_file.h"
#include "service/state.h"

namespace service {

// Waits up to seconds for the print thread (job 1) to end and kills it when it has not: the print then
// ends at its next line, page or wait. True when it was killed. Runs in the calling thread. A print
// held for the watchdog begins once its start is traced.
bool THREADTIMOUT(ServiceState& state, int job, int seconds);

class PrintJobs {
 public:
  // Reads the archive printer's port and document types ([DUSKAR], else [FENNWOLD], else [ARCHIV]).
  explicit PrintJobs(ServiceState& state);

  // Prints the job file (name without folder, parsed into record) and waits for the print thread. A
  // print thread still alive leaves the file for a later pass (false).
  bool handle(const std::string& name, JobRecord record);

  const std::string& archivePort() const { return archivePort_; }
  const std::vector<int>& archiveTypes() const { return archiveTypes_; }

 private:
  ServiceState& state_;
  std::string archivePort_;
  std::vector<int> archiveTypes_;
};

}  // namespace service
