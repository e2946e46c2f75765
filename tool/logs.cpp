#include "tool/logs.h"

#include <string>

#include "tool/run_settings.h"
#include "tool/tool_paths.h"

namespace tool {

void LOGBUCH(std::string_view text) {
  common::LogTarget target;
  target.file = toolPath(runSettings().CPATH + "/korvan.log");
  target.kind = common::LogKind::kResult;
  common::appendLogEntry(target, text);
}

void DEBBUCH(std::string_view text) {
  common::LogTarget target;
  target.file = toolPath(runSettings().CPATH + "/korvan.deb");
  target.kind = common::LogKind::kTrace;
  target.jobCode = runSettings().CTYP;
  common::appendLogEntry(target, text);
}

}  // namespace tool
