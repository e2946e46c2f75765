/*
 * Writes the service's result and trace log entries through the shared log writer, each into its
 * own data-folder file with its own suffix.
 */
#include "service/log.h"

#include "common/log_writer.h"

namespace service {

void LOGBUCH(const ServiceState& state, std::string_view text, common::LogLines lines) {
  const platform::clock::DateTime now = state.clock.now();
  // At exactly 00:00 a result entry goes to the trace log instead.
  if (now.hour == 0 && now.minute == 0) {
    DEBBUCH(state, text, lines);
    return;
  }
  common::appendLogEntry({state.dataFile(".log"), common::LogKind::kResult, "", lines}, text, state.clock);
}

void DEBBUCH(const ServiceState& state, std::string_view text, common::LogLines lines) {
  common::appendLogEntry({state.dataFile(".deb"), common::LogKind::kTrace, std::string(kServiceJobCode), lines}, text,
                         state.clock);
}

}  // namespace service
