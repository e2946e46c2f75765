#include "tool/pending_jobs.h"

#include "tool/logs.h"

namespace tool {

namespace {
bool notAvailable(const char* name) {
  DEBBUCH(std::string("ERROR ") + name + " nicht verfuegbar");
  return false;
}
}  // namespace

bool DRIVVE() { return notAvailable("DRIVVE"); }
bool TAMUXIS() { return notAvailable("TAMUXIS"); }
bool KUNDENEW(std::string_view) { return notAvailable("KUNDENEW"); }
bool DMSINFO(std::string_view) { return notAvailable("DMSINFO"); }

}  // namespace tool
