#include "tool/table_setup.h"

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
    error.trace = {common::traceEntryAt(std::source_location::current())};
    MYERROR(error);
  });
}

void setTableFolders() {
  const std::string folder = toolPath(runSettings().CPATH);
  if (!folder.empty()) (void)::chdir(folder.c_str());
}

}  // namespace tool
