// The two folders in which the service and its tool meet. The tool (<data folder>/sys/telmic) keeps
// the send journal and the stored mail bodies in dat, and the users' requests and its return files in
// TMP, both below its own data folder ([SYSTEM] PATH of the data folder's korvan.ini); it reads
// neither [BACKUP] DATA nor [SYSTEM] SCAN. A service whose settings name other folders would enter
// every mail and fax where the tool never looks, while each send job ends without error; so the start
// is refused instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/state.h"

namespace service {

struct ToolFolderMismatch {
  std::string setting;     // "[BACKUP] DATA" or "[SYSTEM] SCAN"
  std::string folder;      // the setting's folder, as resolved on disk
  std::string toolFolder;  // the tool's folder, as resolved on disk
  std::string harm;        // what the tool does there and what a start would do, for standard error
};

// The settings that name another folder than the tool's; empty when the two programs meet.
std::vector<ToolFolderMismatch> toolFolderMismatches(const ServiceState& state);

// True when the two paths name one folder: written with '\' or '/', with or without a trailing
// separator, in another letter case (resolved as every open is) or through a link. Two existing
// folders are compared by identity (device and inode), so two folders whose names differ in case only
// stay two; one that exists is never the same as one that does not; two not made yet are compared by
// their resolved paths, case-insensitively, as both programs will find them once made.
bool sameFolder(std::string_view a, std::string_view b);

}  // namespace service
