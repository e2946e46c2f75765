/*
 * Keeps the run's single RunSettings in a function-local static that both accessors return.
 * loadRunSettings fills it from the program path and GETINI values, and tableSearchPath derives
 * the search path from CDAT1 and CDAT2. switchToOfficeDataSet can move CDAT1 later and resets the
 * table folders with it.
 */
#include "tool/run_settings.h"

#include "base/ascii.h"
#include "fax/capi_library.h"
#include "platform/path/path.h"
#include "tool/settings_file.h"
#include "tool/table_setup.h"

namespace tool {

namespace {

RunSettings& settings() {
  static RunSettings s;
  return s;
}

// The second data set of installation 0032 lies where its data root says ZAV.
std::string officeDataRoot(std::string_view dataRoot) {
  // Every "\ZAV" or "/ZAV" becomes "\OFFICE" or "/OFFICE", so "D:\KD\ZAV" gives "D:\KD\OFFICE".
  return base::replaceAll(base::replaceAll(dataRoot, "\\ZAV", "\\OFFICE"), "/ZAV", "/OFFICE");
}

}  // namespace

const RunSettings& runSettings() { return settings(); }
RunSettings& mutableRunSettings() { return settings(); }

void loadRunSettings(std::string_view code, std::string_view parameter, std::string_view programFile) {
  RunSettings& s = settings();
  // Resetting to defaults first means nothing carries over from an earlier load in the same
  // process.
  s = RunSettings{};
  forgetSettings();  // the settings file is read once for the run, at its first GETINI
  s.CTYP = std::string(code);
  s.CPAR = std::string(parameter);
  s.programFile = std::string(programFile);
  // Defaults by folder levels from the program: <DAT1>/EXTRA/korvan/sys/telmic.
  const std::string programFolder = platform::path::folderOf(s.programFile);
  // For the program <DAT1>/EXTRA/korvan/sys/telmic, the program folder is .../sys and the data
  // folder is .../korvan; two levels above that is <DAT1>.
  const std::string dataFolder = platform::path::folderOf(programFolder);
  const std::string dataRoot = platform::path::folderOf(platform::path::folderOf(dataFolder));
  s.CPATH = GETINI("SYSTEM", "PATH", dataFolder);
  s.CDAT1 = GETINI("SYSTEM", "DAT1", dataRoot);
  s.CDAT2 = GETINI("SYSTEM", "DAT2", "");
  s.NTEST = GETINI("SYSTEM", "TEST", 0);
  s.CIDNR = GETINI("SYSTEM", "IDNR", "0000");
  s.NCAPI = GETINI("FAX", "TYPE", 0);
  s.CCAPI = fax::programFolderCapiLibrary(programFolder);
  if (s.CIDNR == "0032") {
    for (const char* c : {"012", "013", "015", "024"}) {
      // This is a prefix test, so a code such as "0151" counts as job 015.
      if (s.CTYP.starts_with(c)) {
        s.CDAT1 = officeDataRoot(s.CDAT1);
        break;
      }
    }
  }
}

void switchToOfficeDataSet() {
  RunSettings& s = settings();
  s.CDAT1 = officeDataRoot(s.CDAT1);
  setTableFolders();
}

std::string tableSearchPath() {
  const RunSettings& s = settings();
  return s.CDAT1 + "\\DATEN;" + s.CDAT1 + "\\INDEX;" + s.CDAT2 + "\\DBF";
}

}  // namespace tool
