#include "tool/table_setup.h"

#include <source_location>

#include <unistd.h>

#include "tool/error_handler.h"
#include "tool/run_settings.h"
#include "tool/tables.h"
#include "tool/tool_paths.h"

namespace tool {

void setRuntimeConventions() {
  platform::dbf::WorkAreas& areas = workAreas();
  areas.setLayout(platform::dbf::LockLayout{});
  areas.setHideDeleted(true);
  // Open and append-lock failures allow a default: reported, flagged, answered false.
  areas.setErrorHook([](const platform::dbf::DbfError& e) {
    RuntimeError error = common::fromDbfError(e, true);
    const std::source_location where = std::source_location::current();
    error.trace = {common::traceEntryAt(where.function_name(), where.line())};
    MYERROR(error);
  });
}

void setTableFolders() {
  const std::string folder = toolPath(runSettings().CPATH);
  // A folder that cannot be entered leaves the working folder as it was: tables named with a path
  // still open, and one named without is reported missing where it is looked for.
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) return;
}

}  // namespace tool
