/*
 * Builds the shared service state from the program's location and clock, and forms data and
 * program file paths from the base name plus an extension.
 */
#include "service/state.h"

#include "common/clock_date.h"
#include "platform/path/path.h"

namespace service {

// dataFolder starts from the member programFolder, which is declared and set before it, because
// the parameter has already been moved from by then.
ServiceState::ServiceState(std::string programFolderIn, std::string baseNameIn, std::string programFileNameIn,
                           const platform::clock::Clock& clockIn)
    : programFolder(std::move(programFolderIn)),
      programFileName(std::move(programFileNameIn)),
      clock(clockIn),
      dataFolder(programFolder),
      baseName(std::move(baseNameIn)) {
  errorDate = today();
}

std::string ServiceState::dataFile(std::string_view extension) const {
  // Follows dataFolder, so the path moves when the settings name another data folder.
  return platform::path::join(dataFolder, baseName + std::string(extension));
}

std::string ServiceState::programFile(std::string_view extension) const {
  return platform::path::join(programFolder, baseName + std::string(extension));
}

base::Date ServiceState::today() const { return common::today(clock); }

std::string timeNow(const ServiceState& state) { return common::timeText(state.clock.now()); }

}  // namespace service
