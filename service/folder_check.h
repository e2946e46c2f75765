// The start-up's look at the folders the service and its tool jobs write: the data folder, the scan
// folder, the journal folder, the office application's table folders below DAT1 and DAT2, and the
// fax hand-over folder of the outside fax routes. None of them stops the service (a missing data
// folder has already refused the start); each that is missing or not writable for the service's user
// is said once, in the result log and on standard error, instead of surfacing later as a failed
// table open in some job.
#pragma once

#include <string>
#include <vector>

#include "service/state.h"

namespace service {

struct FolderTrouble {
  std::string folder;   // as resolved on disk where it exists
  std::string setting;  // where it comes from: "[SYSTEM] DAT1" ...
  int error = 0;        // ENOENT (missing or not a folder), or why it cannot be written
};

// The folders of the installation that are missing or not writable. The scan and journal folders,
// which belong to the data folder, are made when missing.
std::vector<FolderTrouble> folderTroubles(const ServiceState& state);

// Writes one result-log line and one sentence on standard error for each trouble.
void reportFolderTroubles(const ServiceState& state, const std::vector<FolderTrouble>& troubles);

}  // namespace service
