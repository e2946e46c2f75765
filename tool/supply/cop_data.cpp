// Job "027": the outside program named in [COP] DATA fetches the ordering platform's master data into
// the folder [COP] PATH; job "028" imports it.
#include <string>

#include "common/program_start.h"
#include "tool/logs.h"
#include "tool/settings_file.h"
#include "tool/supply/supply.h"

namespace tool::supply {

bool COPDATA() {
  const std::string program = GETINI("COP", "DATA", "");
  if (program.empty()) return false;
  DEBBUCH("COP start " + program);
  // The program runs in its own folder; what it answers is not looked at.
  const size_t end = program.find_last_of("\\/");
  const std::string folder = end == std::string::npos ? std::string() : program.substr(0, end + 1);
  const common::TrustedRun run = common::runTrusted({program}, 0, folder);
  if (!run.refusal.empty()) refuseProgram(run.program, run.refusal);
  return false;
}

}  // namespace tool::supply
