/*
 * Stubs for jobs without their own code: each traces "ERROR <name> nicht verfuegbar" and returns
 * false. The bool parameters of PREISLISTEN and COPSAVE go unused.
 */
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
bool GFKINFO() { return notAvailable("GFKINFO"); }
bool COPDATA() { return notAvailable("COPDATA"); }
bool COP2DBF() { return notAvailable("COP2DBF"); }
bool PREISLISTEN(bool) { return notAvailable("PREISLISTEN"); }
bool COPSAVE(bool) { return notAvailable("COPSAVE"); }

}  // namespace tool
