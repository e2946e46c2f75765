/*
 * Runs one invocation of the job tool. MAIN takes the job code, defaulting to "999", and an
 * optional parameter. It sets the table conventions, loads the run settings, prepares the lock
 * folder, enters the data folder and runs portal::TESTDBF. Then dispatch runs the first row of a
 * fixed job table whose code begins the argument. Rows marked as MySQL-gated run only when the
 * client library passes DLLTEST; otherwise "Error libmysql.dll" is traced. Anything thrown goes to
 * endOnError, and MAIN returns 0 whenever it returns.
 */
#include "tool/tool_main.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "fax/capi_library.h"
#include "platform/host/host.h"
#include "platform/lock/named_lock.h"
#include "platform/path/path.h"
#include "tool/contracts/contracts.h"
#include "tool/convert.h"
#include "tool/dynamic_library.h"
#include "tool/error_handler.h"
#include "tool/exchange/exchange.h"
#include "tool/logs.h"
#include "tool/lookups/lookups.h"
#include "tool/meters/meters.h"
#include "tool/partners/partners.h"
#include "tool/portal/portal.h"
#include "tool/prices/prices.h"
#include "tool/run_settings.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/settings_file.h"
#include "tool/shops/shops.h"
#include "tool/supply/supply.h"
#include "tool/table_setup.h"
#include "tool/tool_paths.h"
#include "tool/user_requests.h"
#include "tool/xls_to_csv.h"

namespace tool {

namespace {

// A variable that is set but empty counts as unset, so the fallback is used.
std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

bool mysqlGate() {
  if (DLLTEST(mysqlLibrary())) return true;
  DEBBUCH("Error libmysql.dll");
  return false;
}

void contractMaintenance() {
  // Each SONSTIGE switch runs its step only when it is above 0; a missing key reads as 0. AS2LK(0)
  // runs in every case.
  if (GETINI("SONSTIGE", "SET1", 0) > 0) contracts::TESTVV();
  if (GETINI("SONSTIGE", "SET2", 0) > 0) partners::TAMUXIS();
  if (GETINI("SONSTIGE", "SET3", 0) > 0) contracts::EKVERTRAG();
  if (GETINI("SONSTIGE", "SET4", 0) > 0) contracts::PVAKT(false);
  contracts::AS2LK(0);
  // Installation 0032 repeats three of the steps on the office data set after switching over.
  if (runSettings().CIDNR == "0032") {
    switchToOfficeDataSet();
    contracts::EKVERTRAG();
    contracts::PVAKT(false);
    contracts::AS2LK(0);
  }
}

// code is the prefix to match, mysqlGated puts the job behind mysqlGate, and run is the job
// itself.
struct JobRow {
  const char* code;
  bool mysqlGated;
  std::function<void()> run;
};

const std::vector<JobRow>& jobTable() {
  // Every code has three characters, so at most one row can prefix a given argument: "0101"
  // matches only "010".
  static const std::vector<JobRow> table = {
      {"001", false, [] { exchange::BACKUP(); }},
      {"002", false, [] { faxRouteReady() ? sendqueue::SENDFAX() : sendqueue::NOCAPI(); }},
      {"003", false, [] { sendqueue::SENDEML(); }},
      {"004", false, [] { lookups::USDKURS(); }},
      {"005", false, [] { lookups::UPSINFO(); }},
      {"006", true,
       [] {
         // Both shop imports run under the one gate check, Kelbrin first.
         shops::KELBRIN();
         shops::QUENDRIK();
       }},
      {"007", false, [] { lookups::GFKINFO(); }},
      {"008", true, [] { portal::SQLINFO(); }},
      {"009", true, [] { portal::MYSQLAKT(false); }},
      {"010", true, [] { portal::SETIPNR(); }},
      {"011", true, [] { SCANJOB(); }},
      {"012", false,
       [] {
         // The FTP read runs before the status update in the same job.
         supply::FTPREAD();
         supply::SETSTATUS();
       }},
      {"013", false, [] { supply::FTPSAVE(); }},
      {"014", false, [] { meters::XLSSEND(); }},
      {"015", false, [] { prices::PREISLISTEN(false); }},
      {"016", false, [] { partners::DRIVVE(); }},
      {"017", false, [] { contractMaintenance(); }},
      {"018", false, [] { sendqueue::SENDEXT(); }},
      {"019", false, [] { sendqueue::EMPFEXT(); }},
      {"020", false, [] { shops::VSHOP(); }},
      {"021", false, [] { DAT2TYP(runSettings().CPAR, kOemToUtf8); }},
      {"022", false, [] { DAT2TYP(runSettings().CPAR, kOemToAnsi); }},
      {"023", false, [] { contracts::PVAKT(true); }},
      {"024", false, [] { shops::ASHOP(); }},
      {"025", false, [] { XLS2CSV(runSettings().CPAR); }},
      {"026", false, [] { supply::FTPFILE(runSettings().CPAR, "B"); }},
      {"027", false, [] { supply::COPDATA(); }},
      {"028", false, [] { supply::COP2DBF(); }},
      {"029", false, [] { supply::COPSAVE(true); }},
  };
  return table;
}

// The named locks belong to the installation's group: a tool run by hand before the service (as root
// after a reboot) makes their folder for the data folder's group, not for its own. What is wrong with
// it is said on standard error (a run by hand; the service says it in its trace at start).
void shareLockFolder() {
  struct stat st {};
  // If the data folder cannot be stat'ed, the lock folder is left alone and nothing is said.
  if (::stat(toolPath(runSettings().CPATH).c_str(), &st) == 0) {
    const std::string trouble = platform::lock::prepareLockFolder(st.st_gid);
    if (!trouble.empty()) {
      std::fprintf(stderr, "telmic: warning: %s\n", trouble.c_str());
      std::fflush(stderr);
    }
  }
}

}  // namespace

// Without KORVAN_MYSQL_LIBRARY, or with it empty, the gate loads libmariadb.so.3.
std::string mysqlLibrary() { return envOr("KORVAN_MYSQL_LIBRARY", "libmariadb.so.3"); }
std::string capiLibrary() { return fax::systemCapiLibrary(); }

bool faxRouteReady() {
  const RunSettings& s = runSettings();
  // NCAPI 1 needs DIVAFAX.EXE under CDAT1/EXTRA/DIVAFAX, NCAPI 2 needs a FAX folder under CPATH,
  // and any other value needs the CCAPI file or a loadable CAPI library.
  if (s.NCAPI == 1) {
    if (platform::path::exists(toolPath(s.CDAT1 + "/EXTRA/DIVAFAX/DIVAFAX.EXE"))) {
      DEBBUCH("FAX 1 OK");
      return true;
    }
    DEBBUCH("ERROR FAX 1");
    return false;
  }
  if (s.NCAPI == 2) {
    if (platform::path::isFolder(toolPath(s.CPATH + "/FAX"))) {
      DEBBUCH("FAX 2 OK");
      return true;
    }
    DEBBUCH("ERROR FAX 2");
    return false;
  }
  if (platform::path::exists(s.CCAPI) || DLLTEST(capiLibrary())) {
    DEBBUCH("CAPI OK");
    return true;
  }
  DEBBUCH("Error capi2032.dll");
  return false;
}

void dispatch(const std::string& code) {
  for (const JobRow& row : jobTable()) {
    // A code matching no row, such as "030" or "12", runs nothing, but MAIN still writes its
    // closing trace.
    if (!code.starts_with(row.code)) continue;
    if (!row.mysqlGated || mysqlGate()) row.run();
    return;
  }
}

int MAIN(int argc, char** argv) {
  // The default "999" matches no job and also suppresses the closing trace, so a run without
  // arguments leaves no log.
  const std::string code = argc > 1 ? std::string(argv[1]) : std::string("999");
  const std::string parameter = argc > 2 ? std::string(argv[2]) : std::string();
  try {
    // Settings are loaded before the lock folder and the working folder are set up, because both
    // of those read CPATH.
    setRuntimeConventions();
    loadRunSettings(code, parameter, platform::host::programFile());
    shareLockFolder();
    setTableFolders();
    portal::TESTDBF();
    dispatch(code);
    if (!code.starts_with("999")) DEBBUCH("Auftrag " + code + " ohne Fehler");
  } catch (...) {
    // Anything thrown after this point, including by the setup steps, ends here, and the closing
    // trace is skipped.
    endOnError(std::current_exception());
  }
  return 0;
}

}  // namespace tool
