#include "service/log.h"

#include "common/log_writer.h"

namespace service {

void LOGBUCH(const ServiceState& state, std::string_view text) {
  const platform::clock::DateTime now = state.clock.now();
  if (now.hour == 0 && now.minute == 0) {
    DEBBUCH(state, text);
    return;
  }
  common::appendLogEntry({state.dataFile(".log"), common::LogKind::kResult, ""}, text, state.clock);
}

void DEBBUCH(const ServiceState& state, std::string_view text) {
  common::appendLogEntry({state.dataFile(".deb"), common::LogKind::kTrace, std::string(kServiceJobCode)}, text,
                         state.clock);
}

}  // namespace service
