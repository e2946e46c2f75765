#include "service/folder_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "common/office_folders.h"
#include "platform/path/path.h"
#include "service/log.h"
#include "service/settings.h"

namespace service {
namespace {

// 0 when this user may create and delete files in the folder, else why not.
int writeError(const std::string& folder) {
  if (!platform::path::isFolder(folder)) {
    return ENOENT;
  }
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

struct Wanted {
  std::string folder;
  std::string setting;
  bool make = false;  // the data folder's own: made when missing
};

}  // namespace

std::vector<FolderTrouble> folderTroubles(const ServiceState& state) {
  std::vector<Wanted> wanted = {{state.dataFolder, "[SYSTEM] PATH"},
                                {state.scanFolder, "[SYSTEM] SCAN", true},
                                {state.journalFolder, "[BACKUP] DATA", true}};
  if (!state.dat1.empty()) {
    for (const char* name : {"DATEN", "INDEX"}) {
      wanted.push_back({common::officeFolder(state.dat1, name), "[SYSTEM] DAT1"});
    }
  }
  if (!state.dat2.empty()) {
    wanted.push_back({common::officeFolder(state.dat2, "DBF"), "[SYSTEM] DAT2"});
  }
  // The outside fax routes hand their faxes over in this folder (the tool's, below the data folder).
  const int faxRoute = GETINI(state, "FAX", "TYPE", 0);
  if (faxRoute == 1 || faxRoute == 2) {
    wanted.push_back({platform::path::join(state.dataFolder, "FAX"), "[FAX] TYPE"});
  }

  std::vector<FolderTrouble> troubles;
  for (const Wanted& w : wanted) {
    if (platform::path::isNetworkPath(w.folder)) {
      continue;  // reached through the file server, whose rights we cannot see from here
    }
    std::string folder = platform::path::resolve(w.folder);
    if (w.make && !platform::path::exists(folder)) {
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
    }
    if (const auto existing = platform::path::resolveExisting(w.folder)) {
      folder = *existing;
    }
    if (const int error = writeError(folder); error != 0) {
      troubles.push_back({folder, w.setting, error});
    }
  }
  return troubles;
}

void reportFolderTroubles(const ServiceState& state, const std::vector<FolderTrouble>& troubles) {
  for (const FolderTrouble& t : troubles) {
    const bool missing = t.error == ENOENT;
    LOGBUCH(state, "ERROR PATH " + t.folder + " (" + t.setting + ") " + (missing ? "fehlt" : "nicht beschreibbar"));
    std::fprintf(stderr, "%s: warning: the folder %s (%s) %s%s%s\n", state.baseName.c_str(), t.folder.c_str(),
                 t.setting.c_str(), missing ? "is missing" : "is not writable for this user (",
                 missing ? "" : std::strerror(t.error), missing ? "" : ")");
  }
  std::fflush(stderr);
}

}  // namespace service
