#include "tool/run_settings.h"

namespace tool {

namespace {
RunSettings& settings() {
  static RunSettings s;
  return s;
}
}  // namespace

const RunSettings& runSettings() { return settings(); }
RunSettings& mutableRunSettings() { return settings(); }

std::string tableSearchPath() {
  const RunSettings& s = settings();
  return s.CDAT1 + "\\DATEN;" + s.CDAT1 + "\\INDEX;" + s.CDAT2 + "\\DBF";
}

}  // namespace tool
