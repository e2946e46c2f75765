#include "tool/pending_jobs.h"

#include "tool/logs.h"
#include "tool/run_settings.h"

namespace tool {

namespace {
bool notAvailable(const char* name) {
  DEBBUCH(std::string("ERROR ") + name + " nicht verfuegbar");
  return false;
}
}  // namespace

bool USDKURS() { return notAvailable("USDKURS"); }
bool UPSINFO() { return notAvailable("UPSINFO"); }
bool GFKINFO() { return notAvailable("GFKINFO"); }
bool SQLINFO() { return notAvailable("SQLINFO"); }
bool SETIPNR() { return notAvailable("SETIPNR"); }
bool XLSSEND() { return notAvailable("XLSSEND"); }
bool DRIVVE() { return notAvailable("DRIVVE"); }
bool TAMUXIS() { return notAvailable("TAMUXIS"); }
bool COPDATA() { return notAvailable("COPDATA"); }
bool COP2DBF() { return notAvailable("COP2DBF"); }
bool PREISLISTEN(bool) { return notAvailable("PREISLISTEN"); }
bool COPSAVE(bool) { return notAvailable("COPSAVE"); }
bool PLZ2CODE(const std::vector<std::string>&) { return notAvailable("PLZ2CODE"); }
bool TS2WEB(std::string_view) { return notAvailable("TS2WEB"); }
bool XLSTEST(double) { return notAvailable("XLSTEST"); }
bool KUNDENEW(std::string_view) { return notAvailable("KUNDENEW"); }
bool DMSINFO(std::string_view) { return notAvailable("DMSINFO"); }

// Runs before every job, "999" included, so it says nothing unless tracing is on.
bool TESTDBF() {
  if (runSettings().NTEST > 0) DEBBUCH("ERROR TESTDBF nicht verfuegbar");
  return false;
}

}  // namespace tool
