/*
 * Checks that the service's journal and scan folders are the ones the tool uses below its own data
 * folder, and lists each pair that differs. sameFolder resolves both paths, then compares device
 * and inode when either exists, and mutual containment of the resolved paths when neither does.
 * toolFolderMismatches reports each failed pair with both resolved paths and its harm text.
 */
#include "service/tool_folders.h"

#include <sys/stat.h>

#include "platform/path/path.h"
#include "service/settings.h"
#include "service/startup.h"

namespace service {

bool sameFolder(std::string_view a, std::string_view b) {
  const std::string first = platform::path::resolve(a);
  const std::string second = platform::path::resolve(b);
  struct stat firstStat {};
  struct stat secondStat {};
  const bool firstExists = ::stat(first.c_str(), &firstStat) == 0;
  const bool secondExists = ::stat(second.c_str(), &secondStat) == 0;
  if (firstExists || secondExists) {
    return firstExists && secondExists && firstStat.st_dev == secondStat.st_dev &&
           firstStat.st_ino == secondStat.st_ino;
  }
  // Neither exists: each path must lie within the other, which holds only when both name one
  // place.
  return isWithinFolder(first, second) && isWithinFolder(second, first);
}

std::vector<ToolFolderMismatch> toolFolderMismatches(const ServiceState& state) {
  // The tool's data folder, as the tool reads it from the settings file beside its folder sys; the
  // names below it as the tool writes them (tool/sendqueue/journal.cpp, receipts.cpp).
  const std::string toolData = GETINI(state, "SYSTEM", "PATH", state.dataFolder);
  const struct {
    const char* setting;
    // A reference into state; the pairs live only for this call.
    const std::string& folder;
    std::string toolFolder;
    const char* harm;
  } pairs[] = {
      {"[BACKUP] DATA", state.journalFolder, platform::path::join(toolData, "dat"),
       "where the tool reads the send journal and the stored mails: every mail and fax would stay unsent"},
      {"[SYSTEM] SCAN", state.scanFolder, platform::path::join(toolData, "TMP"),
       "where the tool takes the users' requests and leaves its return files: they would go astray"},
  };
  std::vector<ToolFolderMismatch> mismatches;
  for (const auto& pair : pairs) {
    // A mismatch is reported with resolved paths, so the message shows where each name really
    // leads.
    if (!sameFolder(pair.folder, pair.toolFolder)) {
      mismatches.push_back(
          {pair.setting, platform::path::resolve(pair.folder), platform::path::resolve(pair.toolFolder), pair.harm});
    }
  }
  return mismatches;
}

}  // namespace service
