#include "tool/pending_jobs.h"

#include "tool/logs.h"

namespace tool {

namespace {
bool notAvailable(const char* name) {
  DEBBUCH(std::string("ERROR ") + name + " nicht verfuegbar");
  return false;
}
}  // namespace

bool USDKURS() { return notAvailable("USDKURS"); }
bool UPSINFO() { return notAvailable("UPSINFO"); }
bool KELBRIN() { return notAvailable("KELBRIN"); }
bool QUENDRIK() { return notAvailable("QUENDRIK"); }
bool GFKINFO() { return notAvailable("GFKINFO"); }
bool FTPREAD() { return notAvailable("FTPREAD"); }
bool SETSTATUS() { return notAvailable("SETSTATUS"); }
bool FTPSAVE() { return notAvailable("FTPSAVE"); }
bool XLSSEND() { return notAvailable("XLSSEND"); }
bool DRIVVE() { return notAvailable("DRIVVE"); }
bool TESTVV() { return notAvailable("TESTVV"); }
bool TAMUXIS() { return notAvailable("TAMUXIS"); }
bool EKVERTRAG() { return notAvailable("EKVERTRAG"); }
bool VSHOP() { return notAvailable("VSHOP"); }
bool ASHOP() { return notAvailable("ASHOP"); }
bool COPDATA() { return notAvailable("COPDATA"); }
bool COP2DBF() { return notAvailable("COP2DBF"); }
bool PREISLISTEN(bool) { return notAvailable("PREISLISTEN"); }
bool PVAKT(bool) { return notAvailable("PVAKT"); }
bool AS2LK(int) { return notAvailable("AS2LK"); }
bool FTPFILE(std::string_view, std::string_view) { return notAvailable("FTPFILE"); }
bool COPSAVE(bool) { return notAvailable("COPSAVE"); }
bool XLSTEST(double) { return notAvailable("XLSTEST"); }
bool KUNDENEW(std::string_view) { return notAvailable("KUNDENEW"); }
bool DMSINFO(std::string_view) { return notAvailable("DMSINFO"); }

}  // namespace tool
