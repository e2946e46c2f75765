/*
 * Builds every job's FTP client settings: the given host, port and credentials, a 20000 ms
 * time-out, and a protocol trace in the data folder only when NTEST is above 1.
 */
#include "tool/ftp_settings.h"

#include "tool/run_settings.h"
#include "tool/tool_paths.h"

namespace tool {

platform::ftp::Settings ftpSettings(std::string host, std::string user, std::string password, int port) {
  platform::ftp::Settings s;
  s.host = std::move(host);
  s.port = port;
  s.user = std::move(user);
  s.password = std::move(password);
  s.timeout = std::chrono::milliseconds(20000);
  s.trace = runSettings().NTEST > 1;
  s.traceFolder = toolPath(runSettings().CPATH);
  return s;
}

}  // namespace tool
